// Random identifiers: transfer tasks, zip jobs and fall-back archive names all use a UUID
// version 4 text drawn from the system's random source.
#pragma once

#include <string>

namespace zephlane {

// Lower case and hyphenated ("8-4-4-4-12"). Throws AppError Io when no random bytes come.
std::string random_uuid_v4();

}  // namespace zephlane
