#pragma once
// A JSON value of the kit (vp/kit/*json.h) as the Python object json.loads
// would give for vox's output of it, so that a result's dict() is what
// `vox --json` prints.

#include <pybind11/pybind11.h>

#include <nlohmann/json.hpp>

namespace vp::python {

// Objects become dicts, arrays lists, numbers int or float, null None.
// Strings that are not UTF-8 (a file name in another encoding) have their
// stray bytes replaced, as vox prints them.
pybind11::object PythonOf(const nlohmann::json& value);

}  // namespace vp::python
