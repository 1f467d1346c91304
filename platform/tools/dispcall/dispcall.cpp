// dispcall: a scripting host for the command line. Creates one object by
// ProgID or CLSID and calls its methods by name, printing results and events.

#include <exception>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vp/platform/dispatch.h"
#include "vp/platform/json.h"
#include "vp/platform/message_pump.h"
#include "vp/platform/module.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: dispcall [--json] PROGID|CLSID METHOD [ARG...] [-- METHOD [ARG...]]...\n"
    "Creates one object of the class (a ProgID, or a CLSID in braces, from the class registry)\n"
    "and calls the methods on it in order, by name through its dispatch interface. Every ARG\n"
    "is passed as a string and converted to the parameter's type from the object's type\n"
    "information (\"12\" for a long parameter is 12; \"abc\" is a type error).\n"
    "\n"
    "Output, in the order things happen:\n"
    "  METHOD => RESULT      one line per call (doubles in full precision)\n"
    "  event NAME VALUE      one line per event the object fires\n"
    "With --json, one JSON object per line instead:\n"
    "  {\"method\":\"AddTrain\",\"result\":1}\n"
    "  {\"event\":\"ProgressTrain\",\"value\":30}\n"
    "  {\"method\":\"AddTrain\",\"error\":\"...\"}\n"
    "  (a double that is NaN or infinite is written as null)\n"
    "\n"
    "A call that cannot be made (unknown method, wrong number or type of arguments) stops the\n"
    "run: the later calls are not made. Its message goes to standard error (with --json, an\n"
    "\"error\" line to standard output). The object's own results, whatever their value, are\n"
    "not failures. Each argument exactly \"--\" separates two calls, so \"--\" itself cannot be\n"
    "passed as an argument value.\n"
    "\n"
    "Exit status: 0 every call was made, 1 a call failed, 2 bad usage,\n"
    "3 the object could not be created.\n";

// These values are listed in the "Exit status" part of kUsage; change both together.
constexpr int kExitOk = 0;
constexpr int kExitCallFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotCreated = 3;

// One method call from the command line. The arguments are stored as string variants; turning them
// into the parameter types is left to the object's Invoke.
struct Call {
  std::string method;
  std::vector<vp::Variant> args;
};

// Writes every result, event and error line in one of two formats, fixed at construction. Output
// to std::cout is flushed after each line, so a reader on a pipe sees it at once and it keeps its
// place among messages sent to std::cerr.
class Output {
 public:
  explicit Output(bool json) : json_(json) {}

  void Result(std::string_view method, const vp::Variant& value) const {
    if (json_) {
      std::cout << "{\"method\":" << vp::JsonString(method) << ",\"result\":" << vp::JsonValue(value) << "}\n";
    } else {
      std::cout << method << " => " << value.ToString() << "\n";
    }
    std::cout.flush();
  }

  // The JSON shape depends on the number of arguments: none gives just the name, one gives
  // "value", and several give an array. An event Moved with 3 and 4 prints
  // {"event":"Moved","values":[3,4]}, or "event Moved 3 4" as plain text.
  void Event(std::string_view name, std::span<const vp::Variant> args) const {
    if (json_) {
      std::cout << "{\"event\":" << vp::JsonString(name);
      if (args.size() == 1) {
        std::cout << ",\"value\":" << vp::JsonValue(args[0]);
      } else if (!args.empty()) {
        std::cout << ",\"values\":[";
        for (std::size_t i = 0; i < args.size(); ++i) std::cout << (i ? "," : "") << vp::JsonValue(args[i]);
        std::cout << "]";
      }
      std::cout << "}\n";
    } else {
      std::cout << "event " << name;
      for (const auto& arg : args) std::cout << " " << arg.ToString();
      std::cout << "\n";
    }
    std::cout.flush();
  }

  // With --json the error joins the other lines on standard output, so one stream tells the whole
  // story. In text mode the method argument is not printed, so a caller that wants it shown must
  // put it into message.
  void CallError(std::string_view method, std::string_view message) const {
    if (json_) {
      std::cout << "{\"method\":" << vp::JsonString(method) << ",\"error\":" << vp::JsonString(message) << "}\n";
      std::cout.flush();
    } else {
      std::cerr << "dispcall: " << message << "\n";
    }
  }

  void CreateError(std::string_view class_name, std::string_view message) const {
    if (json_) {
      std::cout << "{\"class\":" << vp::JsonString(class_name) << ",\"error\":" << vp::JsonString(message) << "}\n";
      std::cout.flush();
    } else {
      std::cerr << "dispcall: cannot create " << class_name << ": " << message << "\n";
    }
  }

 private:
  bool json_;
};

// Receives the object's events and prints them as they arrive.
class EventPrinter final : public vp::Object<vp::IDispatch> {
 public:
  EventPrinter(const vp::InterfaceInfo& info, const Output& output) : info_(info), output_(output) {}

  void* QueryInterface(const vp::Guid& iid) noexcept override {
    // Besides the two basic interfaces it answers to the id of the event interface itself, so an
    // object that asks the sink for that id also gets its IDispatch.
    if (iid == vp::IUnknown::kIid || iid == vp::IDispatch::kIid || iid == info_.iid) return Hand<vp::IDispatch>(this);
    return nullptr;
  }
  const vp::InterfaceInfo& GetTypeInfo() const noexcept override { return info_; }
  vp::Status GetIDsOfNames(std::string_view name, vp::DispId& dispid) const noexcept override {
    return vp::GetIDsOfNamesFromTable(info_, name, dispid);
  }
  // The method is noexcept, so an exception that got out would end the program; hence the
  // catch-all. Success is reported to the object even if the line could not be printed.
  vp::CallResult Invoke(vp::DispId dispid, std::span<const vp::Variant> args) noexcept override {
    try {
      const vp::MemberInfo* member = vp::FindMember(info_, dispid);
      // An event missing from the table is still shown, by number: an unlisted id 7 prints as
      // "DISPID 7".
      output_.Event(member != nullptr ? std::string(member->name) : "DISPID " + std::to_string(dispid), args);
    } catch (...) {
      // Printing failed (out of memory); the event itself is delivered.
    }
    return vp::CallResult{};
  }

 private:
  const vp::InterfaceInfo& info_;  // the object's table; the object outlives its connections
  // Borrowed, so the Output must outlive the connection. Run declares it before the object and
  // disconnects before returning.
  const Output& output_;
};

// A call's diagnostics from the layer: the message, or the status text.
std::string Describe(const vp::CallResult& result) {
  // The status code is added in brackets in either case, so the exact status is visible even when
  // the object supplies its own message.
  std::string text = result.message.empty() ? std::string(vp::StatusMessage(result.status)) : result.message;
  return text + " [" + vp::StatusCode(result.status) + "]";
}

// Checks the whole command line before creating anything, so bad usage never leaves a run half
// done. It then creates the object, connects the event printer, makes the calls in order and
// disconnects.
int Run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool json = false;
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
    std::cout << kUsage;
    return kExitOk;
  }
  // --json is recognised only as the first argument. Removing it puts the class at args[0] and the
  // first method at args[1] in both modes.
  if (!args.empty() && args.front() == "--json") {
    json = true;
    args.erase(args.begin());
  }
  if (args.size() < 2 || args[1] == "--") {
    std::cerr << "dispcall: a class and at least one method are needed\n" << kUsage;
    return kExitUsage;
  }
  const std::string class_name(args[0]);
  std::vector<Call> calls;
  // Starts after the class name. "P Add 1 2 -- Pump" gives two calls: Add with "1" and "2", and
  // Pump with no arguments.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") {
      // Rejects a "--" at the end or two in a row, either of which would leave a call without a
      // method name.
      if (i + 1 >= args.size() || args[i + 1] == "--") {
        std::cerr << "dispcall: a method name must follow \"--\"\n" << kUsage;
        return kExitUsage;
      }
      continue;
    }
    // A word is a method name when it comes first or directly after "--"; any other word is an
    // argument. Since i == 1 always adds a call, calls.back() below has an element to refer to.
    if (i == 1 || args[i - 1] == "--") {
      calls.push_back({std::string(args[i]), {}});
    } else {
      calls.back().args.emplace_back(args[i]);
    }
  }

  const Output output(json);
  vp::Ref<vp::IDispatch> object;
  std::string why;
  if (const vp::Status status = vp::CreateObject(class_name, object, &why); status != vp::Status::kOk) {
    // Prefers the detailed reason from CreateObject and falls back to the general text for the
    // status.
    output.CreateError(class_name, (why.empty() ? std::string(vp::StatusMessage(status)) : why) + " [" +
                                       vp::StatusCode(status) + "]");
    return kExitNotCreated;
  }

  // Connect to the default outgoing interface, when the object has one.
  auto container = object.As<vp::IConnectionPointContainer>();
  // Zero stands for "not connected" throughout this function.
  vp::IConnectionPointContainer::Cookie cookie = 0;
  vp::Guid event_iid;
  if (container && !container->SourceInterfaces().empty()) {
    const vp::InterfaceInfo& events = *container->SourceInterfaces().front();
    event_iid = events.iid;
    // A failed connection does not stop the run: the methods are still called, only without event
    // lines. The cookie is reset so that Unadvise is skipped later.
    if (container->Advise(event_iid, vp::MakeObject<EventPrinter>(events, output), cookie) != vp::Status::kOk) {
      cookie = 0;
    }
  }

  int exit_status = kExitOk;
  for (const auto& call : calls) {
    vp::DispId dispid = 0;
    // Used only to print the name as the object's table spells it. Whether the call can be made is
    // decided by GetIDsOfNames below, so an unlisted member keeps the name as typed.
    const vp::MemberInfo* member = vp::FindMember(object->GetTypeInfo(), call.method);
    const std::string name = member != nullptr ? std::string(member->name) : call.method;
    if (object->GetIDsOfNames(call.method, dispid) != vp::Status::kOk) {
      output.CallError(name, call.method + ": " + std::string(object->GetTypeInfo().name) +
                                 " has no member of that name [" + vp::StatusCode(vp::Status::kUnknownName) + "]");
      exit_status = kExitCallFailed;
      // Leaves the loop instead of returning, so that the event connection is still closed below.
      break;
    }
    const vp::CallResult result = object->Invoke(dispid, call.args);
    if (!result.ok()) {
      output.CallError(name, Describe(result));
      exit_status = kExitCallFailed;
      break;
    }
    output.Result(name, result.value);
    // Runs work the call has posted before the next call starts, so events from that work print
    // between the two result lines. Events fired during Invoke itself appear before the call's own
    // result, because the result is printed only after Invoke returns.
    vp::PumpMessages();
  }

  // Disconnects while the printer's borrowed Output and event table are still alive.
  if (cookie != 0) container->Unadvise(event_iid, cookie);
  return exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "dispcall: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "dispcall: unexpected failure\n";
  }
  // Reached only after an exception, which is reported with the same status as a failed call.
  return kExitCallFailed;
}
