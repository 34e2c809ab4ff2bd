// The Python interpreter that runs the project's generator and rebuild.
#pragma once

#include <string>
#include <vector>

// Whether a path is one of the Store's Python aliases or mirrors (a text test; no Linux path is).
bool codegen_python_path_is_store(const std::string& path);
// MORRANT_PYTHON, PYTHON, the toolchain folder's python, what "python3" and then "python" say
// their interpreter is, then python3 or python on PATH. False when none is found (the previous
// choice is kept).
bool codegen_find_python(std::string& out);
// The first line a program writes on standard output (CR dropped), waiting at most 8 s for it to
// end after that; false when it cannot start or the line is empty.
bool codegen_capture_first_line(const std::vector<std::string>& argv, std::string& out);
