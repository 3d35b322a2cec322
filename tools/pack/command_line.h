// zelbar-pack's command line (design.md, "zelbar-pack command line"):
//
//   zelbar-pack build APP_DIR -o IMAGE.exe [--main NAME.dll] [--product T] [--company T]
//                     [--version A.B.C.D] [--description T] [--icon FILE.ico] [--level N] [--console]
//   zelbar-pack blob  APP_DIR -o PAYLOAD.blob [--main NAME.dll] [--level N]
//   zelbar-pack embed PAYLOAD.blob -o IMAGE.exe [settings as for build]
//   zelbar-pack list  IMAGE.exe
//
// Options take their value as the next argument or after "=". A mistake in the command line
// itself, including an option value of the wrong form (a version that is not A.B.C.D, a level
// out of range, a text with a control character), is a usage error: PackError with status 2.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "blob.h"
#include "image_settings.h"

namespace pack {

enum class Command { help, build, blob, embed, list };

struct CommandLine {
  Command command = Command::help;
  std::string input;   // APP_DIR, PAYLOAD.blob or IMAGE.exe
  std::string output;  // -o
  std::optional<std::string> main_dll;
  CompressionOptions compression;
  ImageSettings image;
};

CommandLine parse_command_line(const std::vector<std::string> &args);

std::string usage_text();

}  // namespace pack
