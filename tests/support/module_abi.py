"""The values every module built for the program must agree on, read from the one header that
fixes them, so that a test names the current codegen hash and overlay interface revision."""

import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "runtime", "include",
                      "psx_module_abi.h")


def _value(name):
    with open(HEADER) as f:
        return int(re.search(name + r" = (0x[0-9A-Fa-f]+|[0-9]+)", f.read()).group(1), 0)


CODEGEN_HASH = _value("kPsxCodegenHash")
OVERLAY_ABI = _value("kPsxOverlayAbi")
CODEGEN_VERSION = _value("kPsxCodegenVersion")
OVERLAY_FLAVOR = _value("kPsxOverlayFlavor")
