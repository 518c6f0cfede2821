#pragma once

#include <string_view>

namespace config {

// The MIME type of a file from its name's extension (case-insensitive), or, for
// an unknown extension, from its leading bytes; "application/octet-stream" when
// neither tells. Bare types without parameters ("text/html", "image/png").
// Thread: any.
std::string_view content_type_for(std::string_view file_name, std::string_view leading_bytes);

// Only the extension table; empty when the extension is unknown.
std::string_view content_type_from_extension(std::string_view file_name);

// Only the sniffer; empty when the bytes say nothing.
std::string_view sniff_content_type(std::string_view leading_bytes);

}
