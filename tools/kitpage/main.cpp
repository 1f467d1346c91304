// kitpage: builds the HTML pages of the kit folder at build time.
//
//   kitpage assemble [--others URL] OUT.md PART...   PART: FILE or FILE#Section heading;
//                                       URL: where links to documents not on the page lead
//   kitpage wrap [--contents] TITLE TEMPLATE BODY.html OUT.html
//   kitpage interfaces voxengine|engine OUT.md
//
// Between assemble and wrap the build runs cmark-gfm on the Markdown.
// Exit status 0, or 1 with a message on standard error.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "html_page.h"
#include "interface_tables.h"
#include "markdown_assembly.h"

namespace {

namespace kp = vp::kitpage;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

kp::MarkdownPart Part(const std::string& reference) {
  const std::size_t hash = reference.find('#');
  const std::string path = reference.substr(0, hash);
  kp::MarkdownPart part{std::filesystem::path(path).filename().string(), Read(path), std::nullopt};
  if (hash != std::string::npos) part.section = reference.substr(hash + 1);
  return part;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() >= 3 && args[0] == "assemble") {
    const bool others = args[1] == "--others";
    const std::size_t out = others ? 3 : 1;
    if (args.size() < out + 2) throw std::invalid_argument("assemble: [--others URL] OUT.md PART...");
    std::vector<kp::MarkdownPart> parts;
    for (std::size_t i = out + 1; i < args.size(); ++i) parts.push_back(Part(args[i]));
    Write(args[out], kp::AssembleMarkdown(parts, others ? args[2] : std::string()));
    return 0;
  }
  if (args.size() >= 5 && args[0] == "wrap") {
    const bool contents = args[1] == "--contents";
    const std::size_t first = contents ? 2 : 1;
    if (args.size() != first + 4) throw std::invalid_argument("wrap: TITLE TEMPLATE BODY.html OUT.html");
    Write(args[first + 3], kp::WrapPage(Read(args[first + 1]), args[first], Read(args[first + 2]), contents));
    return 0;
  }
  if (args.size() == 3 && args[0] == "interfaces" && (args[1] == "voxengine" || args[1] == "engine")) {
    Write(args[2], kp::ComponentTables(args[1] == "voxengine" ? kp::VoxEngineIdentity() : kp::EngineIdentity()));
    return 0;
  }
  throw std::invalid_argument("usage: kitpage assemble|wrap|interfaces ...");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "kitpage: " << e.what() << '\n';
    return 1;
  }
}
