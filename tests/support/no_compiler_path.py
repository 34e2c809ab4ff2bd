"""A search path that holds no C or C++ compiler: a folder of links to the few programs a BIOS
module build needs besides its compiler (the interpreter, nm for the export check, nice for the
build's priority), so that the program finds only the toolchain's own tcc.
"""

import os
import shutil

PROGRAMS = ("python3", "nm", "nice")


def path_without_compilers(folder):
    """Creates folder with the links and returns it, to be used as PATH."""
    os.makedirs(folder)
    for name in PROGRAMS:
        found = shutil.which(name)
        if found is None:
            raise RuntimeError(f"{name} is not on PATH")
        os.symlink(found, os.path.join(folder, name))
    return folder


def without_compiler_list(toolchain):
    """Removes the toolchain's compiler.txt, which names the g++ the program was built with."""
    os.remove(os.path.join(toolchain, "compiler.txt"))
