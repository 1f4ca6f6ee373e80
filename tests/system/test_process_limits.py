"""A crash must leave no core file: the host and its web processes run with a core size limit of zero."""

import pathlib
import resource

import pytest

from tovi_harness import wait_until


def core_limits(pid):
    """The soft and hard "Max core file size" of a process, as written in /proc (a number or "unlimited")."""
    for line in pathlib.Path(f"/proc/{pid}/limits").read_text().splitlines():
        if line.startswith("Max core file size"):
            soft, hard = line.split()[4:6]
            return soft, hard
    raise AssertionError(f"no core limit for {pid}")


def descendants(pid):
    found = []
    for children in pathlib.Path(f"/proc/{pid}/task").glob("*/children"):
        try:
            for child in children.read_text().split():
                found.append(int(child))
                found += descendants(int(child))
        except FileNotFoundError:
            pass  # a thread or child that ended meanwhile
    return found


def command_name(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except FileNotFoundError:
        return ""


def web_processes(app):
    # comm holds 15 characters: "WebKitWebProces".
    return wait_until(lambda: [p for p in descendants(app.process.pid) if command_name(p).startswith("WebKitWebProc")],
                      what="the web process")


@pytest.fixture
def core_dumps_allowed():
    """Lets this test's processes dump core, so that the zero can only come from the host itself."""
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    if hard == 0:
        pytest.skip("core dumps are already forbidden to this test")
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    yield
    resource.setrlimit(resource.RLIMIT_CORE, (soft, hard))


def test_the_host_and_its_web_process_have_no_core_size(core_dumps_allowed, tovi):
    app = tovi()
    app.pet_window()
    for process in [app.process.pid, *web_processes(app)]:
        assert core_limits(process) == ("0", "0"), f"{command_name(process)} may dump core"


def environment(pid):
    raw = pathlib.Path(f"/proc/{pid}/environ").read_bytes()
    return dict(entry.split("=", 1) for entry in raw.decode(errors="replace").split("\0") if "=" in entry)


# Without a GPU (as here), a rasteriser thread per processor made each resting frame of the small
# canvas dearer, not cheaper, and so did WebKit's DMA-BUF hand-over of composited frames.
@pytest.mark.parametrize("variable, chosen, expected", [
    ("LP_NUM_THREADS", None, "1"),
    ("LP_NUM_THREADS", "3", "3"),
    ("WEBKIT_DISABLE_DMABUF_RENDERER", None, "1"),
    ("WEBKIT_DISABLE_DMABUF_RENDERER", "0", "0"),
], ids=["one rasteriser thread", "the user's thread count", "shared memory", "the user's renderer"])
def test_the_web_process_draws_in_software_the_cheap_way(tovi, monkeypatch, variable, chosen, expected):
    monkeypatch.delenv(variable, raising=False)
    app = tovi({} if chosen is None else {variable: chosen})
    app.pet_window()
    for process in web_processes(app):
        assert environment(process).get(variable) == expected, command_name(process)


def mapped_files(pid):
    return {line.split()[-1].rsplit("/", 1)[-1] for line in pathlib.Path(f"/proc/{pid}/maps").read_text().splitlines()
            if "/" in line}


def gl_driver(files):
    """Mesa's driver and the LLVM it links, as older (swrast_dri) and newer Mesa (libgallium) name them."""
    return sorted(name for name in files if name.endswith("_dri.so") or name.startswith(("libgallium", "libLLVM")))



# Drawn on the CPU, the pet's GL lives in the web process; GDK's GLX probe or WebKit's own EGL
# display would load the driver, and LLVM with it, into the host for nothing.
def test_only_the_web_process_loads_a_gl_driver(tovi):
    app = tovi()
    app.pet_window()
    web = web_processes(app)
    wait_until(lambda: any(gl_driver(mapped_files(p)) for p in web), timeout=30, what="the web process's GL driver")
    assert gl_driver(mapped_files(app.process.pid)) == []


# What the host sets for itself while it opens the display is gone before WebKit starts its
# processes; a vendor list the user chose reaches them as it was.
@pytest.mark.parametrize("chosen", [{}, {"__EGL_VENDOR_LIBRARY_DIRS": "/usr/share/glvnd/egl_vendor.d"}],
                         ids=["nothing chosen", "the user's vendor folder"])
def test_the_web_process_gets_the_users_gl_environment(tovi, monkeypatch, chosen):
    for name in ("GDK_GL", "__EGL_VENDOR_LIBRARY_DIRS", "__EGL_VENDOR_LIBRARY_FILENAMES"):
        monkeypatch.delenv(name, raising=False)
    app = tovi(chosen)
    app.pet_window()
    for process in web_processes(app):
        seen = environment(process)
        assert {name: seen[name] for name in seen if name == "GDK_GL" or name.startswith("__EGL")} == chosen
