#pragma once

#include <optional>
#include <string_view>

namespace tw::content {

// The type named by the body's leading bytes, if they carry a known file
// signature (images, audio, video, fonts, archives, office documents, e-books,
// executables, HTML by its doctype or opening tag, XML, "#!" scripts). Plain
// text is never guessed at: scripts and style sheets have no signature and are
// left to the extension.
std::optional<std::string_view> sniff_mime_type(std::string_view body);

// The type for a path by its extension (the text after the last ".", or the
// whole path without one); unknown extensions are "text/html".
std::string_view mime_type_for_extension(std::string_view path);

// The type an asset is served with: the signature first, except for ".svg"
// paths (an SVG file may begin like any XML file), then the extension.
std::string_view choose_mime_type(std::string_view body, std::string_view path);

} // namespace tw::content
