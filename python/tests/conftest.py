"""Fixtures of the binding's tests: a private home for each test, real speech."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

# Real speech of one speaker (Debian package asterisk-core-sounds-en-wav, 8 kHz).
SPEECH = Path("/usr/share/asterisk/sounds/en_US_f_Allison")
# Prompts of at least 14 s of speech each.
LONG_PROMPTS = ["demo-abouttotry", "demo-moreinfo", "vm-options", "conf-usermenu", "vm-msginstruct"]
TEST_DATA = Path(os.environ.get("VP_TEST_DATA_DIR", Path(__file__).resolve().parents[2] / "testdata"))


def speech(prompt: str) -> str:
    path = SPEECH / f"{prompt}.wav"
    if not path.is_file():
        pytest.fail(f"{path} is missing (package asterisk-core-sounds-en-wav)")
    return str(path)


@pytest.fixture
def home(tmp_path, monkeypatch):
    """The kit's folders, class registry and lock names inside the test's own folder, set up by vox."""
    for name, sub in [("VOCAPROOF_SYSTEM_DIR", "system"), ("HOME", "home"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state")]:
        (tmp_path / sub).mkdir()
        monkeypatch.setenv(name, str(tmp_path / sub))
    monkeypatch.setenv("VOCAPROOF_CLASS_REGISTRY", str(tmp_path / "config" / "classes.xml"))
    monkeypatch.setenv("VOCAPROOF_LOCK_PREFIX", f"pytest{os.getpid()}-{tmp_path.name}.")
    monkeypatch.delenv("VOCAPROOF_CAPTURE_DEVICE", raising=False)
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    # The engine and the client engine registered, as for any user of the kit.
    setup = subprocess.run([os.environ.get("VP_VOX_PROGRAM", "vox"), "--quiet", "setup"], capture_output=True,
                           text=True)
    assert setup.returncode == 0, setup.stdout + setup.stderr
    return tmp_path


@pytest.fixture
def probe(home) -> str:
    """A genuine recording of the enrolled speaker, outside the kit's folders."""
    path = home / "probe.wav"
    shutil.copyfile(speech("conf-usermenu"), path)
    return str(path)
