/*
 * Picks the media type an asset is served with, first from its content and then from its path.
 * sniff_mime_type runs four checks in order (ISO media brand, signature table, zip, markup) and
 * returns the first answer. choose_mime_type calls it unless the path ends in ".svg", and falls
 * back to the extension table when sniffing gives nothing. All tables are constant and searched
 * linearly, so row order settles every overlap.
 */
#include "content/mime.h"

#include <algorithm>
#include <array>

#include "support/ascii.h"

namespace tw::content {
namespace {

using namespace std::string_view_literals;

// One byte string expected at a fixed offset from the body's start. An empty string always
// matches, which lets a row use only its first match.
struct Match {
    size_t offset = 0;
    std::string_view bytes; // empty: nothing to check
};

// A file signature: up to two byte strings at fixed offsets.
struct Signature {
    // Both matches must hold for a row to apply; rows with a single check leave the second empty.
    Match first;
    Match second;
    std::string_view mime;
};

// Earlier rows win, so more specific signatures come before the general ones
// they share a prefix with (a zip-based document before plain zip, "#!AMR"
// before "#!").
constexpr Signature k_signatures[] = {
    // Images
    {{0, "\x89PNG\r\n\x1A\n"sv}, {}, "image/png"},
    {{0, "\xFF\xD8\xFF"sv}, {}, "image/jpeg"},
    {{0, "GIF87a"sv}, {}, "image/gif"},
    {{0, "GIF89a"sv}, {}, "image/gif"},
    {{0, "RIFF"sv}, {8, "WEBP"sv}, "image/webp"},
    {{0, "BM"sv}, {6, "\0\0\0\0"sv}, "image/bmp"},
    {{0, "\0\0\1\0"sv}, {}, "image/vnd.microsoft.icon"},
    {{0, "II*\0"sv}, {}, "image/tiff"},
    {{0, "MM\0*"sv}, {}, "image/tiff"},
    {{0, "8BPS"sv}, {}, "image/vnd.adobe.photoshop"},
    {{0, "\xFF\x0A"sv}, {}, "image/jxl"},
    {{0, "\0\0\0\x0CJXL \r\n\x87\n"sv}, {}, "image/jxl"},
    {{0, "\0\0\0\x0CjP  \r\n\x87\n"sv}, {}, "image/jp2"},
    {{0, "AT&TFORM"sv}, {}, "image/vnd.djvu"},
    // Audio
    {{0, "ID3"sv}, {}, "audio/mpeg"},
    {{0, "\xFF\xFB"sv}, {}, "audio/mpeg"},
    {{0, "\xFF\xF3"sv}, {}, "audio/mpeg"},
    {{0, "\xFF\xF2"sv}, {}, "audio/mpeg"},
    {{0, "fLaC"sv}, {}, "audio/x-flac"},
    {{0, "OggS"sv}, {}, "audio/ogg"},
    {{0, "RIFF"sv}, {8, "WAVE"sv}, "audio/x-wav"},
    {{0, "FORM"sv}, {8, "AIFF"sv}, "audio/x-aiff"},
    {{0, "MThd"sv}, {}, "audio/midi"},
    {{0, "#!AMR"sv}, {}, "audio/amr"},
    // Video (ISO media files are told apart by their brand, below)
    {{0, "\x1A\x45\xDF\xA3"sv}, {}, "video/webm"},
    {{0, "RIFF"sv}, {8, "AVI "sv}, "video/x-msvideo"},
    {{0, "FLV\x01"sv}, {}, "video/x-flv"},
    {{0, "\0\0\1\xBA"sv}, {}, "video/mpeg"},
    {{0, "\0\0\1\xB3"sv}, {}, "video/mpeg"},
    {{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv}, {}, "video/x-ms-asf"},
    // Fonts
    {{0, "wOFF"sv}, {}, "font/woff"},
    {{0, "wOF2"sv}, {}, "font/woff2"},
    {{0, "\0\1\0\0"sv}, {}, "font/ttf"},
    {{0, "OTTO"sv}, {}, "font/otf"},
    {{0, "ttcf"sv}, {}, "font/collection"},
    // Office documents and e-books (zip-based ones first)
    {{0, "PK\3\4"sv}, {30, "mimetypeapplication/epub+zip"sv}, "application/epub+zip"},
    {{0, "PK\3\4"sv}, {30, "mimetypeapplication/vnd.oasis.opendocument.text"sv},
        "application/vnd.oasis.opendocument.text"},
    {{0, "PK\3\4"sv}, {30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"sv},
        "application/vnd.oasis.opendocument.spreadsheet"},
    {{0, "PK\3\4"sv}, {30, "mimetypeapplication/vnd.oasis.opendocument.presentation"sv},
        "application/vnd.oasis.opendocument.presentation"},
    {{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}, {}, "application/x-ole-storage"},
    {{0, "%PDF-"sv}, {}, "application/pdf"},
    {{0, "%!PS"sv}, {}, "application/postscript"},
    {{0, "{\\rtf"sv}, {}, "application/rtf"},
    {{60, "BOOKMOBI"sv}, {}, "application/x-mobipocket-ebook"},
    // Archives
    {{0, "\x1F\x8B\x08"sv}, {}, "application/gzip"},
    {{0, "BZh"sv}, {}, "application/x-bzip2"},
    {{0, "7z\xBC\xAF\x27\x1C"sv}, {}, "application/x-7z-compressed"},
    {{0, "Rar!\x1A\x07"sv}, {}, "application/vnd.rar"},
    {{0,
         "\xFD"
         "7zXZ\0"sv},
        {}, "application/x-xz"},
    {{0, "\x28\xB5\x2F\xFD"sv}, {}, "application/zstd"},
    {{0, "\x1F\x9D"sv}, {}, "application/x-compress"},
    {{0, "\x1F\xA0"sv}, {}, "application/x-compress"},
    {{0, "LZIP"sv}, {}, "application/x-lzip"},
    {{0, "MSCF"sv}, {}, "application/vnd.ms-cab-compressed"},
    {{0, "!<arch>\ndebian"sv}, {}, "application/vnd.debian.binary-package"},
    {{0, "!<arch>\n"sv}, {}, "application/x-archive"},
    {{0, "\xED\xAB\xEE\xDB"sv}, {}, "application/x-rpm"},
    {{257, "ustar"sv}, {}, "application/x-tar"},
    {{0, "SQLite format 3\0"sv}, {}, "application/vnd.sqlite3"},
    // Executables
    {{0,
         "\x7F"
         "ELF"sv},
        {}, "application/x-executable"},
    {{0, "MZ"sv}, {}, "application/vnd.microsoft.portable-executable"},
    {{0, "\xFE\xED\xFA\xCE"sv}, {}, "application/x-mach-binary"},
    {{0, "\xFE\xED\xFA\xCF"sv}, {}, "application/x-mach-binary"},
    {{0, "\xCE\xFA\xED\xFE"sv}, {}, "application/x-mach-binary"},
    {{0, "\xCF\xFA\xED\xFE"sv}, {}, "application/x-mach-binary"},
    {{0, "dex\n"sv}, {}, "application/vnd.android.dex"},
    {{0, "\0asm"sv}, {}, "application/wasm"},
    // Scripts
    {{0, "#!"sv}, {}, "text/x-shellscript"},
};

// Brands of ISO base media files ("ftyp" box at offset 4).
struct Brand {
    // Compared exactly with the four bytes at offset 8, so case and trailing spaces count: "M4A "
    // needs its space.
    std::string_view brand;
    std::string_view mime;
};

constexpr Brand k_iso_brands[] = {
    {"avif", "image/avif"},
    {"avis", "image/avif"},
    {"heic", "image/heic"},
    {"heix", "image/heic"},
    {"heim", "image/heic"},
    {"heis", "image/heic"},
    {"hevc", "image/heic-sequence"},
    {"hevx", "image/heic-sequence"},
    {"mif1", "image/heif"},
    {"msf1", "image/heif-sequence"},
    {"M4A ", "audio/mp4"},
    {"M4B ", "audio/mp4"},
    {"M4V ", "video/x-m4v"},
    {"M4VH", "video/x-m4v"},
    {"M4VP", "video/x-m4v"},
    {"qt  ", "video/quicktime"},
    {"3gp4", "video/3gpp"},
    {"3gp5", "video/3gpp"},
    {"3gp6", "video/3gpp"},
    {"3gp7", "video/3gpp"},
    {"3gg6", "video/3gpp"},
    {"3g2a", "video/3gpp2"},
    {"isom", "video/mp4"},
    {"iso2", "video/mp4"},
    {"iso3", "video/mp4"},
    {"iso4", "video/mp4"},
    {"iso5", "video/mp4"},
    {"iso6", "video/mp4"},
    {"mp41", "video/mp4"},
    {"mp42", "video/mp4"},
    {"avc1", "video/mp4"},
    {"dash", "video/mp4"},
    {"mmp4", "video/mp4"},
    {"MSNV", "video/mp4"},
    {"NDAS", "video/mp4"},
    {"F4V ", "video/mp4"},
};

// Office Open XML documents are zip files told apart by their part folders.
constexpr Brand k_ooxml_folders[] = {
    {"word/", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xl/", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt/", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
};

// Tags that open an HTML document, each followed by a space or ">".
constexpr std::string_view k_html_openings[] = {
    "<!doctype html",
    "<html",
    "<head",
    "<script",
    "<iframe",
    "<h1",
    "<div",
    "<font",
    "<table",
    "<a",
    "<style",
    "<title",
    "<b",
    "<body",
    "<br",
    "<p",
};

// True when the expected bytes lie wholly inside the body at their offset. A body that is too
// short fails instead of being read past its end, so "BOOKMOBI" at 60 needs at least 68 bytes.
bool matches(std::string_view body, const Match& match)
{
    return match.bytes.empty()
        || (body.size() >= match.offset + match.bytes.size()
            && body.substr(match.offset, match.bytes.size()) == match.bytes);
}

// Drops leading spaces, tabs, line breaks and form feeds; an empty body, or one made only of
// these, yields an empty view.
std::string_view skip_whitespace(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\n\r\f");
    return start == std::string_view::npos ? std::string_view {} : text.substr(start);
}

// HTML openings are compared ignoring ASCII case and must be followed by a space or ">". So "<br>"
// is not taken for "<b"; it matches the later "<br" row instead. A body that ends right after an
// opening tag name is not HTML. The XML check is case-sensitive, and both checks start after
// leading whitespace.
std::optional<std::string_view> sniff_markup(std::string_view body)
{
    const std::string_view text = skip_whitespace(body);
    for (std::string_view opening : k_html_openings) {
        if (ascii_starts_with_ignoring_case(text, opening) && text.size() > opening.size()
            && (text[opening.size()] == ' ' || text[opening.size()] == '>'))
            return "text/html";
    }
    if (text.starts_with("<?xml"))
        return "text/xml";
    return std::nullopt;
}

// Needs at least 12 bytes with "ftyp" at offset 4. The brand at 8 must be listed in k_iso_brands;
// otherwise the body goes on to the signature table.
std::optional<std::string_view> sniff_iso_media(std::string_view body)
{
    if (body.size() < 12 || body.substr(4, 4) != "ftyp")
        return std::nullopt;
    const std::string_view brand = body.substr(8, 4);
    for (const auto& row : k_iso_brands)
        if (row.brand == brand)
            return row.mime;
    return std::nullopt;
}

// Reached only when no signature row matched, so zip-based documents told apart by their mimetype
// entry at offset 30 are already answered. The first folder in k_ooxml_folders found anywhere in
// the first 8192 bytes decides; a shorter body is searched whole. A zip with none of these folders
// is plain zip.
std::optional<std::string_view> sniff_zip(std::string_view body)
{
    if (!body.starts_with("PK\3\4") && !body.starts_with("PK\5\6") && !body.starts_with("PK\7\x08"))
        return std::nullopt;
    // The part names sit in the local headers near the start.
    const std::string_view head = body.substr(0, 8192);
    for (const auto& row : k_ooxml_folders)
        if (head.find(row.brand) != std::string_view::npos)
            return row.mime;
    return "application/zip";
}

struct Extension {
    std::string_view extension;
    std::string_view mime;
};

// Matched exactly and case-sensitively, so "CSS" or "Html" fall through to the unknown-extension
// type.
constexpr Extension k_extensions[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

// Paths without an extension land here too, so route paths are served as pages.
constexpr std::string_view k_unknown_extension = "text/html";

} // namespace

// Returns the first answer of the four checks. It gives nullopt when none applies, including for
// an empty body, which every check rejects.
std::optional<std::string_view> sniff_mime_type(std::string_view body)
{
    // First, because an ISO media file begins with its box size, which may look
    // like another format's magic number.
    if (auto mime = sniff_iso_media(body))
        return mime;
    for (const auto& signature : k_signatures)
        if (matches(body, signature.first) && matches(body, signature.second))
            return signature.mime;
    if (auto mime = sniff_zip(body))
        return mime;
    // Markup comes last: a text body with no binary signature is HTML, XML or nothing.
    return sniff_markup(body);
}

// Takes the text after the last "." anywhere in the path, or the whole path when there is none.
// "app.js" gives "js" and text/javascript; "about" gives "about" and the unknown-extension type;
// "lib.tar.gz" gives "gz", which is also unknown.
std::string_view mime_type_for_extension(std::string_view path)
{
    const auto dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const auto& row : k_extensions)
        if (row.extension == extension)
            return row.mime;
    return k_unknown_extension;
}

// A ".svg" path (case-sensitive suffix) skips sniffing, since an XML prolog would yield text/xml;
// a sniffed "text/plain" also gives way to the extension. So a PNG body at "logo.txt" is served as
// image/png, while a CSS body at "site.css" sniffs nothing and gets text/css.
std::string_view choose_mime_type(std::string_view body, std::string_view path)
{
    if (!path.ends_with(".svg")) {
        if (auto sniffed = sniff_mime_type(body); sniffed && *sniffed != "text/plain")
            return *sniffed;
    }
    return mime_type_for_extension(path);
}

} // namespace tw::content
