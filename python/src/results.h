#pragma once
// The kit's results as Python classes: read-only attributes, a dict() with
// the fields `vox --json` prints, and a repr built from it.

#include <pybind11/pybind11.h>

#include <string>

#include "vp/kit/kit.h"

namespace vp::python {

// One recording of an enrolment, with the user it was enrolled for.
struct EnrolRecord {
  std::string user;
  vp::kit::EnrolResult result;
};

void BindResults(pybind11::module_& module);

}  // namespace vp::python
