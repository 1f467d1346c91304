/*
 * Accepts text only if it is well-formed UTF-8 and each character is one XML 1.0 allows; empty
 * text passes.
 */
#include "registry_text.h"

namespace vox {

bool IsRegistryText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
      } else {
        return false;  // a continuation byte, or no lead byte of a shortest form
      }
      // Has to come before the loop, which reads up to length - 1 bytes past the lead.
      if (text.size() - i < length) return false;
      // Keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
      code = lead & (0x7Fu >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u) return false;
        code = (code << 6) | (next & 0x3Fu);
      }
      static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      // E0 80 80 decodes to 0, below 0x800, and is refused.
      if (code < kSmallest[length]) return false;  // overlong
    }
    // Also stops surrogates, such as ED A0 80 (0xD800), and values above 0x10FFFF.
    const bool xml_char = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                          (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!xml_char) return false;
    i += length;
  }
  return true;
}

}  // namespace vox
