"""What the tests are given by the build that runs them (producer/tests/
python_package.cmake), through the environment:

    ORVANE_TEST_NAME_VECTORS   docs/name-vectors.tsv
    ORVANE_TEST_NAME_PREFIX    a prefix for shared-object names unique to the build tree
    ORVANE_TEST_JAVA           the JVM to run the Java side with
    ORVANE_TEST_JAVA_OPTIONS   its options: library path, class path (separated by tabs)
    ORVANE_TEST_EXAMPLES       python/examples
"""

import os
import subprocess
import sys
import uuid

import numpy as np
import pytest


def _given(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.fail("%s is not set: run these tests through the build's ctest" % variable)
    return value


@pytest.fixture
def name_vectors():
    rows = []
    with open(_given("ORVANE_TEST_NAME_VECTORS"), encoding="utf-8") as file:
        for line in file:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            behaviour, units, utf8, name_bytes, escaped = line.split("\t")
            java_string = b"".join(int(u, 16).to_bytes(2, "little") for u in units.split()).decode(
                "utf-16-le", "surrogatepass")
            rows.append((behaviour, java_string, None if utf8 == "-" else bytes.fromhex(utf8),
                         bytes.fromhex(name_bytes), escaped))
    return rows


@pytest.fixture
def unique_names():
    """Names of a picture's three objects no other test run uses, with
    characters whose Java bytes differ from UTF-8."""
    token = "%s%s" % (_given("ORVANE_TEST_NAME_PREFIX"), uuid.uuid4().hex[:12])
    return token + "-A-\u00fc\U0001F600", token + "-B-\u00fc\U0001F600", token + "-B.lock"


class JavaSide:
    """A JVM running ExchangeConsumer: it creates the images, folds batches
    and saves A to `dump`."""

    def __init__(self, tmp_path, names, width, height, min_samples, max_samples, folds):
        self.width, self.height = width, height
        self.dump = tmp_path / "A.dump"
        options = _given("ORVANE_TEST_JAVA_OPTIONS").split("\t")
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        self.process = subprocess.Popen(
            [_given("ORVANE_TEST_JAVA")] + options +
            ["ExchangeConsumer", str(width), str(height), names[0], names[1], names[2], str(min_samples),
             str(max_samples), str(folds), str(self.dump)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8", env=environment)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            self.process.kill()
            pytest.fail("the Java side did not create the images: %r" % line)

    def saved(self):
        """(folds, progress) once A is saved, and A's block."""
        line = self.process.stdout.readline().split()
        assert line and line[0] == "saved", line
        return int(line[1]), float(line[2]), Block(self.dump.read_bytes())

    def finish(self):
        self.process.stdin.close()
        assert self.process.wait(timeout=60) == 0

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Block:
    """A dump of an image: an 8-byte little-endian block size, then the
    block: the header (width, height, isEmpty, progress), E colour elements
    of four floats, E second moments, then the tile records (index,
    finished, samples, error), E = (W + 16) * (H + 16)."""

    def __init__(self, data):
        size = int.from_bytes(data[:8], "little")
        block = data[8:8 + size]
        self.width, self.height, self.is_empty = np.frombuffer(block, "<i4", 3, 0)
        self.progress = np.frombuffer(block, "<f4", 1, 12)[0]
        elements = (int(self.width) + 16) * (int(self.height) + 16)
        tiles = (int(self.width) // 16) * (int(self.height) // 16)
        self.color = np.frombuffer(block, "<f4", elements * 4, 16).reshape(elements, 4)
        self.second_moment = np.frombuffer(block, "<f4", elements, 16 + elements * 16)
        records = np.frombuffer(block, "<i4", tiles * 4, 16 + elements * 20).reshape(tiles, 4)
        self.record_index, self.finished, self.samples = records[:, 0], records[:, 1], records[:, 2]


@pytest.fixture
def java_side(tmp_path, unique_names):
    started = []

    def start(width, height, min_samples, max_samples, folds):
        side = JavaSide(tmp_path, unique_names, width, height, min_samples, max_samples, folds)
        started.append(side)
        return side

    yield start
    for side in started:
        side.kill()


@pytest.fixture
def run_example():
    def run(*arguments):
        script = os.path.join(_given("ORVANE_TEST_EXAMPLES"), "gradient_producer.py")
        return subprocess.run([sys.executable, script] + list(arguments), capture_output=True, text=True,
                              encoding="utf-8", timeout=300)
    return run
