/*
 * Turns C text into a std::string for the encoding's overload.
 */
#include "core/CVMWriter.h"

namespace vorlan {

void CVMWriter::writeString(const char* text) { writeString(std::string(text)); }

}  // namespace vorlan
