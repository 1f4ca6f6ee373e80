"""The X server going away under a running Tovi: the program says so and ends with status 1,
without hanging or spinning."""

import os
import subprocess

from tovi_harness import wait_until


def test_a_lost_display_ends_the_program_with_status_1(tovi, tmp_path):
    server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        display = ":" + server.stdout.readline().decode().strip()
        app = tovi({"DISPLAY": display})
        search = ["xdotool", "search", "--pid", str(app.process.pid), "--name", "^Tovi$"]
        wait_until(lambda: subprocess.run(search, capture_output=True, text=True,
                                          env=dict(os.environ, DISPLAY=display)).stdout.strip(),
                   timeout=30, what="the pet window on the private display")
        server.terminate()
        server.wait(timeout=10)
        assert app.process.wait(timeout=15) == 1
        assert "Tovi与显示服务器的连接已断开，程序退出" in app.stderr
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
