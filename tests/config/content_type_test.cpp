/*
 * Runs config::content_type_for over a table of names and leading bytes and compares each answer
 * with the expected MIME type. The first rows pass no bytes, so the name alone has to decide them;
 * the later ones pass a name that settles nothing and leave the choice to the bytes. A failing row
 * prints its name and the loop goes on.
 */
#include "config/content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ContentType, ExtensionDecidesAndSniffingCoversTheRest)
{
    struct Case {
        const char* name;
        // A std::string, because several heads contain NUL bytes: the s suffix keeps the literal's
        // full length, while a plain "\0\0\0..." would convert to an empty string.
        std::string head;
        const char* expected;
    };
    // In the "clip" row the literal is split after \x20, since a hex escape takes in any hex digit
    // after it and would swallow the f of "ftyp".
    const Case cases[] = {
        { "index.html", "", "text/html" },
        { "/assets/main-x.js", "", "text/javascript" },
        { "a.CSS", "", "text/css" },
        { "manifest.json", "", "application/json" },
        { "logo.svg", "", "image/svg+xml" },
        { "bg.png", "", "image/png" },
        { "foto.JPEG", "", "image/jpeg" },
        { "foto.jpg", "", "image/jpeg" },
        { "inter.woff2", "", "font/woff2" },
        { "musica.mp3", "", "audio/mpeg" },
        { "musica.m4a", "", "audio/mp4" },
        { "video.webm", "", "video/webm" },
        // The extension wins over the bytes.
        { "mislabelled.png", "\xFF\xD8\xFF\xE0"s, "image/png" },
        // No or unknown extension: the leading bytes decide.
        { "image", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png" },
        { "photo.bin", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg" },
        { "anim", "GIF89a", "image/gif" },
        { "pic", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp" },
        { "sound", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wav" },
        { "tag", "ID3\x04\0"s, "audio/mpeg" },
        { "clip", "\0\0\0\x20" "ftypisom"s, "video/mp4" },
        { "font", "wOF2\0\1\0\0"s, "font/woff2" },
        { "page", "\xEF\xBB\xBF  <!DOCTYPE html><html>", "text/html" },
        { "drawing", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml" },
        { "notes", "Louvor e adoração\n", "text/plain" },
        { "blob", "\x01\x02\x03\xFE"s, "application/octet-stream" },
        { "empty", "", "application/octet-stream" },
        { ".hidden", "", "application/octet-stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(config::content_type_for(c.name, c.head), c.expected) << c.name;
}

}
