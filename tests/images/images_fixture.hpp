#pragma once

#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/gallery.hpp"
#include "db/migrations.hpp"
#include "support/db_query.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// A home with its data directory and a migrated database behind a DbState, and
// a folder of source files outside the data directory.
struct ImagesFixture : ::testing::Test {
    TempDir home;
    fs::path app_dir = home / ".orvalen";
    fs::path sources = home / "fontes";
    std::shared_ptr<db::DbState> db;

    ImagesFixture()
    {
        fs::create_directories(app_dir);
        fs::create_directories(sources);
        auto conn = db::open_connection_at(app_dir / "ruzeze.db");
        if (!conn)
            throw std::runtime_error(conn.error());
        testing::internal::CaptureStdout();
        auto migrated = db::migrations::run_migrations(*conn);
        testing::internal::GetCapturedStdout();
        if (!migrated)
            throw std::runtime_error(migrated.error());
        db = std::make_shared<db::DbState>(std::move(*conn));
    }

    fs::path images() const { return app_dir / "images"; }

    static void write(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A source file in the sources folder; its bytes name it unless given.
    fs::path source(const std::string& name, std::string bytes = {})
    {
        fs::path path = sources / name;
        write(path, bytes.empty() ? "bytes de " + name : bytes);
        return path;
    }

    // A sparse source of exactly `size` bytes.
    fs::path sized_source(const std::string& name, uint64_t size)
    {
        fs::path path = sources / name;
        write(path, "");
        fs::resize_file(path, size);
        return path;
    }

    // The entries of a folder, sorted by name; empty when it does not exist.
    static std::vector<std::string> entries(const fs::path& folder)
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    int64_t tag(const std::string& name)
    {
        auto created = db->with_db([&](db::sqlite::Connection& conn) { return db::gallery::create_tag(conn, name); });
        EXPECT_TRUE(created) << created.error();
        return created ? created->id : 0;
    }

    // The first column of the first row as text ("NULL" for null, "" without a row).
    std::string scalar(const std::string& sql) { return query_scalar(*db, sql); }

    // Every metadata row, as text, for "nothing changed" checks.
    std::string metadata_rows()
    {
        return scalar("SELECT coalesce((SELECT group_concat(filename || ':' || coalesce(imported_at, '-') || ':' || "
                      "coalesce(archived_at, '-'), ' ') FROM gallery_images), '') || ' | ' || "
                      "coalesce((SELECT group_concat(filename || ':' || tag_id, ' ') FROM gallery_image_tags), '')");
    }
};

}
