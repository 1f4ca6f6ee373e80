"""The real tovi binary on the test display (started by scripts/with-display.sh).

Each test gets its own data folder through XDG_DATA_HOME, so the files the
program writes can be read back and nothing touches the user's own.
"""

import pytest

from tovi_harness import Tovi


@pytest.fixture
def data_home(tmp_path):
    home = tmp_path / "data"
    home.mkdir()
    return home


@pytest.fixture
def tovi(data_home):
    """A factory: tovi() starts an instance on the shared data folder; all stop at the end."""
    started = []

    def start(extra_env=None):
        instance = Tovi(data_home).start(extra_env)
        started.append(instance)
        return instance

    yield start
    for instance in started:
        instance.stop()


