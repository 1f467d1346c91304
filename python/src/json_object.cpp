/*
 * Walks a JSON tree depth first and builds the matching Python objects, so it must run with the
 * GIL held.
 */
#include "json_object.h"

#include <string>

namespace py = pybind11;

namespace vp::python {

py::object PythonOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      py::dict dict;
      // The key becomes a JSON string for the call, so stray bytes are replaced in keys as in
      // values; keys that differ only in such bytes can end as one entry.
      for (const auto& [key, item] : value.items()) dict[PythonOf(key)] = PythonOf(item);
      return py::object(std::move(dict));
    }
    case nlohmann::json::value_t::array: {
      py::list list;
      for (const nlohmann::json& item : value) list.append(PythonOf(item));
      return py::object(std::move(list));
    }
    case nlohmann::json::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
      if (decoded == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(decoded);
    }
    case nlohmann::json::value_t::boolean:
      return py::bool_(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return py::int_(value.get<std::int64_t>());
    // Read as signed, values from 2^63 up would turn negative.
    case nlohmann::json::value_t::number_unsigned:
      return py::int_(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return py::float_(value.get<double>());
    default:
      return py::none();
  }
}

}  // namespace vp::python
