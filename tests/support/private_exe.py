"""A private name for a test tool, so that what the tool writes beside its own executable (the
launcher's remembered-disc files, for one) lands in a folder of this test process instead of the
build's shared tool folder, where tests running at the same time would read each other's files."""
import atexit
import os
import shutil
import tempfile


def private_executable(path):
    """A hard link to `path` (a copy where links cannot be made) in a folder of this process."""
    folder = tempfile.mkdtemp(prefix="private-exe-")
    atexit.register(shutil.rmtree, folder, True)
    target = os.path.join(folder, os.path.basename(path))
    try:
        os.link(path, target)
    except OSError:
        shutil.copy2(path, target)
    return target
