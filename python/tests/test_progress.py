"""The progress of HeadModel's long calls: the programs' lines by default, a callback in their
place, and a call stopped by the callback's exception or by Ctrl-C, after which the model serves
as before."""

import os
import signal
import threading

import numpy as np
import pytest

import surfcoef

CONDUCTIVITIES = [1.0, 0.0125, 1.0]
SOURCES = np.array([[0.0, 0.0, 0.1], [0.31, -0.2, 0.4], [-0.5, 0.1, 0.2]])
ELECTRODES = np.array([[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, -1.0, 0.0]])


class Stop(Exception):
    pass


def recorder(updates, stop_at=None, action=None):
    """A callback that records its updates, and at the first of stage stop_at does action."""
    def progress(stage, done, total):
        first = stage == stop_at and stage not in (s for s, _, _ in updates)
        updates.append((stage, done, total))
        if first:
            action()
    return progress


def test_the_callback_hears_each_stage_count_up_to_its_total_in_place_of_the_lines(spheres, capfd):
    updates = []
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear",
                               progress=recorder(updates))
    model.leadfield(SOURCES, electrodes=ELECTRODES)
    stages = [stage for stage, _, _ in updates]
    assert {"matrix fill", "factorization", "sources"} <= set(stages)
    for (stage, done, total), (next_stage, next_done, next_total) in zip(updates, updates[1:]):
        assert 0 <= done <= total
        assert next_stage != stage or next_total != total or next_done > done
    assert updates[-1] == ("sources", 3, 3)
    assert "processing node" not in capfd.readouterr().out


def test_the_default_progress_prints_the_programs_lines(spheres, capfd):
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear")
    assert model.progress is None
    model.leadfield(SOURCES, electrodes=ELECTRODES)
    out = capfd.readouterr().out
    assert "processing node 0 of 486 ...    \rprocessing node 25 of 486 ...    \r" in out
    assert "Sources 3/3, " in out
    model.progress = False
    model.leadfield(SOURCES, electrodes=ELECTRODES)
    assert "processing node" not in capfd.readouterr().out


def raise_stop():
    raise Stop("stopped by the callback")


@pytest.mark.parametrize("stage, prepared", [("matrix fill", False), ("factorization", False),
                                             ("sources", True)])
def test_a_raising_callback_stops_the_call_and_the_model_serves_again(spheres, tmp_path, stage,
                                                                      prepared):
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear", progress=False)
    if prepared:
        model.save(tmp_path / "prepared.model")
    gains = model.leadfield(SOURCES, electrodes=ELECTRODES).eeg
    updates = []
    model.progress = recorder(updates, stage, raise_stop)
    with pytest.raises(Stop, match="stopped by the callback"):
        model.leadfield(SOURCES, electrodes=ELECTRODES)
    assert updates[-1][0] == stage  # nothing more was heard of
    model.progress = False
    assert model.leadfield(SOURCES, electrodes=ELECTRODES).eeg.tobytes() == gains.tobytes()


def test_a_stopped_save_writes_no_file(spheres, tmp_path):
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear",
                               progress=recorder([], "factorization", raise_stop))
    path = tmp_path / "head.model"
    with pytest.raises(Stop):
        model.save(path)
    assert not path.exists()
    model.progress = False
    model.save(path)
    assert surfcoef.HeadModel.load(path).num_nodes == model.num_nodes


def test_ctrl_c_in_the_callback_raises_keyboard_interrupt(spheres):
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="linear",
                               progress=recorder([], "matrix fill",
                                                 lambda: signal.raise_signal(signal.SIGINT)))
    with pytest.raises(KeyboardInterrupt):
        model.potentials(np.hstack([SOURCES, np.full((3, 3), 1e-6)]))


def test_ctrl_c_during_the_work_raises_keyboard_interrupt(spheres):
    """SIGINT from another thread while the library fills the matrix (the curved elements' fill
    takes a good part of a second): the call stops before its sources."""
    timer = threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT))
    updates = []
    model = surfcoef.HeadModel(spheres[1], CONDUCTIVITIES, elements="quadratic",
                               progress=recorder(updates, "matrix fill", timer.start))
    with pytest.raises(KeyboardInterrupt):
        model.leadfield(SOURCES, electrodes=ELECTRODES)
    timer.join()
    assert "sources" not in [stage for stage, _, _ in updates]
