"""features() returns the engine's own feature rows."""

import hashlib
import shutil

import numpy as np

import vocaproof
from conftest import TEST_DATA


def test_features_are_the_rows_of_the_engines_feature_file(home):
    # The feature file the engine wrote for this recording, pinned by the
    # pipelines' golden test.
    recording = home / "enrolled.wav"
    shutil.copyfile(TEST_DATA / "golden" / "enrolled.wav", recording)
    before = hashlib.sha256(recording.read_bytes()).hexdigest()
    engine = np.loadtxt(TEST_DATA / "golden" / "enrolled.mfc")

    feats = vocaproof.features(recording)
    assert feats.dtype == np.float64 and feats.shape == engine.shape and feats.shape[1] == 45
    # The file holds each value rounded to three decimals.
    np.testing.assert_allclose(feats, engine, rtol=0, atol=0.0005 + 1e-9)
    # The caller's recording is not converted in place, and nothing is left behind.
    assert hashlib.sha256(recording.read_bytes()).hexdigest() == before
    assert sorted(p.name for p in home.iterdir()) == sorted(["enrolled.wav", "system", "home", "data", "config",
                                                             "cache", "state"])
    assert feats.flags.writeable and feats.base is not None
