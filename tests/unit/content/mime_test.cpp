/*
 * Tests the three MIME functions. sniff_mime_type reads only byte signatures and HTML-looking
 * openings, and returns nullopt for anything else. mime_type_for_extension looks up the text after
 * the last dot in a fixed, case-sensitive table and defaults to text/html. choose_mime_type uses a
 * sniffed type before the extension, except that a lowercase .svg path keeps image/svg+xml.
 */
#include "content/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::content {
namespace {

using namespace std::string_literals;

// The s suffix keeps embedded NUL bytes; most of these literals would otherwise stop at their
// first zero. Literals are split where a hex escape would otherwise swallow the hex digit that
// follows it. Containers such as ftyp boxes and PK archives are told apart by the brand or entry
// names that follow them.
TEST(SniffMimeType, KnowsCommonSignatures)
{
    struct Case {
        std::string body;
        std::string mime;
    };
    const Case cases[] = {
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"GIF89a\1\0\1\0"s, "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {"BM\x36\0\0\0\0\0\0\0\x36\0"s, "image/bmp"},
        {"\0\0\1\0\1\0\x20\x20"s, "image/vnd.microsoft.icon"},
        {"\0\0\0\x1C"
         "ftypavif\0\0\0\0"s,
            "image/avif"},
        {"ID3\4\0\0"s, "audio/mpeg"},
        {"OggS\0\2"s, "audio/ogg"},
        {"RIFF\x24\0\0\0WAVEfmt "s, "audio/x-wav"},
        {"fLaC\0\0\0\x22"s, "audio/x-flac"},
        {"#!AMR\n"s, "audio/amr"},
        {"\0\0\0\x18"
         "ftypmp42\0\0\0\0"s,
            "video/mp4"},
        // A box size that looks like the icon signature does not hide the brand.
        {"\0\0\1\0"
         "ftypisom\0\0\0\0"s,
            "video/mp4"},
        {"\0\0\0\x14"
         "ftypqt  \0\0\0\0"s,
            "video/quicktime"},
        {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, "video/webm"},
        {"RIFF\x24\0\0\0AVI LIST"s, "video/x-msvideo"},
        {"wOF2\0\1\0\0"s, "font/woff2"},
        {"wOFF\0\1\0\0"s, "font/woff"},
        {"\0\1\0\0\0\x10\0\x80"s, "font/ttf"},
        {"OTTO\0\x0B\0\x80"s, "font/otf"},
        {"PK\3\4\x14\0\0\0"s, "application/zip"},
        {"PK\3\4\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x08\0\0\0\0\0mimetypeapplication/epub+zip"s,
            "application/epub+zip"},
        {"PK\3\4\x14\0\6\0\x08\0\0\0\x21\0[Content_Types].xml....PK\3\4word/document.xml"s,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s, "application/x-ole-storage"},
        {"%PDF-1.7\n"s, "application/pdf"},
        {"\x1F\x8B\x08\0\0\0"s, "application/gzip"},
        {"\xFD"
         "7zXZ\0\0"s,
            "application/x-xz"},
        {"7z\xBC\xAF\x27\x1C\0\4"s, "application/x-7z-compressed"},
        {"\x7F"
         "ELF\2\1\1"s,
            "application/x-executable"},
        {"MZ\x90\0\3\0"s, "application/vnd.microsoft.portable-executable"},
        {"\0asm\1\0\0\0"s, "application/wasm"},
        {"#!/bin/sh\necho hi\n"s, "text/x-shellscript"},
        {"<?xml version=\"1.0\"?><a/>"s, "text/xml"},
        {"<!DOCTYPE html>\n<html>"s, "text/html"},
        {"<!doctype HTML>"s, "text/html"},
        {"  \r\n\t<HTML lang=\"vi\">"s, "text/html"},
        {"<p>text</p>"s, "text/html"},
        {"\n<body>"s, "text/html"},
    };
    // PrintToString escapes the bytes, so a failing binary body stays readable in the output.
    for (const auto& c : cases)
        EXPECT_EQ(sniff_mime_type(c.body), c.mime) << ::testing::PrintToString(c.body);
}

// Scripts, style sheets, data and plain text carry no signature: no guess is made.
TEST(SniffMimeType, NeverGuessesAtText)
{
    // HTML is sniffed only from a complete known tag at the start, after optional whitespace.
    // "<html" without ">", longer names such as "<htmlx>", comments, SVG, and markup inside script
    // text all give nullopt.
    const char* bodies[] = {
        "",
        "function f() { return '<html>'; }",
        "import x from './x.js';\n",
        "\"use strict\";",
        "// <!DOCTYPE html>\n",
        "<!-- not a tag -->",
        "/* style */ body { color: red }",
        "@charset \"utf-8\";",
        ":root{--x:1}",
        "{\"a\": 1}",
        "[1, 2]",
        "a,b,c\n1,2,3\n",
        "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
        "<html", // no tag end yet
        "<htmlx>",
        "<bodyguard>",
        "hello",
    };
    for (const char* body : bodies)
        EXPECT_EQ(sniff_mime_type(body), std::nullopt) << body;
}

TEST(MimeTypeForExtension, FollowsTheTableExactly)
{
    struct Case {
        const char* path;
        const char* mime;
    };
    // "a.min.js" uses the last dot. "a.js.map" looks up "map", which is not listed. "dir.v2/file"
    // looks up "v2/file". "a." looks up an empty extension. Every miss gives text/html.
    const Case cases[] = {
        {"a.bin", "application/octet-stream"},
        {"a.css", "text/css"},
        {"a.less", "text/css"},
        {"a.sass", "text/css"},
        {"a.styl", "text/css"},
        {"a.csv", "text/csv"},
        {"a.html", "text/html"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"app.js", "text/javascript"},
        {"app.mjs", "text/javascript"},
        {"a.json", "application/json"},
        {"a.jsonld", "application/ld+json"},
        {"a.mp4", "video/mp4"},
        {"a.rtf", "application/rtf"},
        {"a.svg", "image/svg+xml"},
        {"a.txt", "text/plain"},
        // Case-sensitive, after the last dot, anything else is a page.
        {"APP.JS", "text/html"},
        {"a.Css", "text/html"},
        {"a.min.js", "text/javascript"},
        {"a.js.map", "text/html"},
        {"a.png", "text/html"},
        {"a.", "text/html"},
        {"dir.v2/file", "text/html"},
        {"noextension", "text/html"},
        // Without a dot the whole path is the extension.
        {"css", "text/css"},
        {"", "text/html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mime_type_for_extension(c.path), c.mime) << c.path;
}

TEST(ChooseMimeType, SignatureFirstExceptForSvg)
{
    struct Case {
        std::string body;
        const char* path;
        const char* mime;
    };
    const std::string page = "<!DOCTYPE html><p>x</p>";
    const std::string xml = "<?xml version=\"1.0\"?><svg/>";
    // The page sniffs as HTML, so missing.js and style.css both get text/html. Unsniffed text
    // falls back to the extension, and "notes" has none, so it gets the default. The svg exception
    // is case-sensitive: icon.SVG is typed by its sniffed XML.
    const Case cases[] = {
        {page, "missing.js", "text/html"},
        {page, "style.css", "text/html"},
        {"\x89PNG\r\n\x1A\n"s, "image.txt", "image/png"},
        {"console.log(1)", "app.js", "text/javascript"},
        {"body{}", "style.css", "text/css"},
        {"plain words", "notes.txt", "text/plain"},
        {"plain words", "notes", "text/html"},
        // An SVG file is XML, but keeps its own type.
        {xml, "icon.svg", "image/svg+xml"},
        {xml, "feed.xml", "text/xml"},
        {page, "icon.svg", "image/svg+xml"},
        {xml, "icon.SVG", "text/xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_mime_type(c.body, c.path), c.mime) << c.path << ": " << c.body;
}

} // namespace
} // namespace tw::content
