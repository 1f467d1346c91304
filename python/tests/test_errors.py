"""Failures raise the Python exception of their kind, with the library's reason."""

import pytest

import vocaproof
from conftest import speech


def test_errors_are_exceptions_of_their_kind(home):
    kit = vocaproof.Kit()
    kit.enrol("alice", [speech("demo-abouttotry")])
    (home / "folder.wav").mkdir()
    (home / "text.wav").write_text("not audio\n")
    cases = [
        (FileNotFoundError, lambda: kit.verify("alice", home / "missing.wav"), "missing.wav"),
        (FileNotFoundError, lambda: kit.user("nobody"), "nobody"),
        (FileNotFoundError, lambda: kit.remove("nobody"), "nobody"),
        (FileNotFoundError, lambda: kit.remove("alice", "no-such-recording"), "no-such-recording"),
        (ValueError, lambda: kit.enrol("", [speech("vm-options")]), ""),
        (ValueError, lambda: kit.verify("alice", speech("vm-options"), scorer="loudest"), "loudest"),
        (FileNotFoundError, lambda: vocaproof.features(home / "missing.wav"), "missing.wav"),
        (ValueError, lambda: vocaproof.features(home / "folder.wav"), "folder.wav"),
        (ValueError, lambda: vocaproof.features(home / "text.wav"), "text.wav"),
        (TypeError, lambda: kit.verify("alice", 42), ""),
    ]
    for exception, call, named in cases:
        with pytest.raises(exception) as raised:
            call()
        assert named in str(raised.value), (exception, str(raised.value))


def test_a_damaged_store_is_a_vocaproof_error(home):
    store = home / "users.db"
    store.write_bytes(b"this is not a database, " * 100)
    with pytest.raises(vocaproof.Error) as raised:
        vocaproof.Kit(store=store)
    assert raised.value.kind in ("damaged", "storage") and raised.value.reason
    assert str(raised.value) == raised.value.reason


def test_a_folder_that_may_not_be_created_is_a_permission_error(home):
    # Refused even to root.
    with pytest.raises(PermissionError, match="/sys/vocaproof-kit"):
        vocaproof.Kit(folder="/sys/vocaproof-kit/Vocaproof")
