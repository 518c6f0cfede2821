/*
 * Prepares a program's state through the command runner, then looks at and acts on its display
 * through external tools. Pictures go from the X root window to an image file and back as raw RGB
 * bytes, which callers test pixel by pixel or poll until a condition holds. Clicks combine both
 * sides: the page says where an element is, and xdotool moves the real pointer there. Failures of
 * the tools come back as error results carrying their output.
 */
#include "support/screen_check.hpp"

#include <fstream>
#include <sstream>

namespace test {

using json = nlohmann::ordered_json;

VoidResult run_runner_script(const std::string& runner, const std::filesystem::path& home,
    const std::vector<std::pair<std::string, json>>& commands)
{
    // The inner block closes the stream, so the whole input is on disk before the runner opens it.
    auto input = home / "runner-input.txt";
    {
        std::ofstream out(input);
        for (const auto& [name, args] : commands)
            out << name << ' ' << args.dump() << '\n';
    }
    auto result = run_command("HOME='" + home.string() + "' '" + runner + "' < '" + input.string() + "' 2>&1");
    std::istringstream lines(result.out);
    int answers = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("error "))
            return make_error("o executor de comandos falhou: " + line);
        if (line.starts_with("ok"))
            ++answers;
    }
    // A zero status alone is not enough: three commands with two "ok" lines still fail, which
    // catches a runner that stops early.
    if (result.status != 0 || answers != static_cast<int>(commands.size()))
        return make_error("o executor de comandos falhou (status " + std::to_string(result.status) + "): " + result.out);
    return {};
}

int Picture::count(PixelTest test) const
{
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            n += matches(x, y, test) ? 1 : 0;
    }
    return n;
}

Result<Picture> capture_region(const std::filesystem::path& file, int x, int y, int width, int height)
{
    std::filesystem::create_directories(file.parent_path());
    // ImageMagick geometry, such as "640x480+10+20" for a 640 by 480 region at (10, 20). The
    // +repage option then drops the offset from the saved picture.
    std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    auto shot = run_command("import -window root -crop " + crop + " +repage '" + file.string() + "' 2>&1");
    if (shot.status != 0)
        return make_error("import falhou: " + shot.out);
    // Standard error is not merged here, because the output is the pixel data itself. A 640 by 480
    // picture must give exactly 921600 bytes, the size Picture::matches relies on for its
    // indexing.
    auto raw = run_command("convert '" + file.string() + "' -depth 8 rgb:-");
    if (raw.status != 0 || raw.out.size() != static_cast<size_t>(width) * height * 3)
        return make_error("leitura da captura falhou: " + std::to_string(raw.out.size()) + " bytes");
    return Picture { width, height, std::move(raw.out) };
}

Result<Picture> capture_region_until(ProgramDriver& program, const std::filesystem::path& file, int x, int y, int width,
    int height, const std::function<bool(const Picture&)>& done)
{
    // Only an unmet condition is retried; a failed capture ends the loop at once. Each try
    // overwrites the same file, so the last picture remains for inspection after a time-out.
    for (int attempt = 0; attempt < 60; ++attempt) {
        auto picture = capture_region(file, x, y, width, height);
        if (!picture)
            return picture;
        if (done(*picture))
            return picture;
        (void)program.wait_until("main", "await new Promise((r) => setTimeout(r, 100)); return true;");
    }
    return make_error("a região da tela não chegou ao esperado; última captura em " + file.string());
}

Result<std::string> visible_window_id(const std::string& title)
{
    // The status is not examined: no match simply leaves the first line empty, which becomes the
    // error below.
    auto found = run_command("xdotool search --onlyvisible --name '" + title + "'");
    std::istringstream lines(found.out);
    std::string id;
    std::getline(lines, id);
    if (id.empty())
        return make_error("nenhuma janela visível com o título " + title);
    return id;
}

VoidResult click_element(ProgramDriver& program, const std::string& window_id, const std::string& selector)
{
    // Dumping the selector as JSON gives a quoted, escaped JavaScript string. The rectangle is
    // read after scrolling, since scrolling changes it.
    auto rect = TRY(program.eval("main",
        "const e = document.querySelector(" + json(selector).dump() + ");\n"
        "if (!e) return null; e.scrollIntoView({ block: 'center' });\n"
        "const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };"));
    if (!rect.is_object())
        return make_error("elemento não encontrado: " + selector);
    // Page coordinates are used as window coordinates, which requires an unscaled page that starts
    // at the window's top-left corner. Fractions are cut off, so 100.7 becomes 100.
    int x = static_cast<int>(rect["x"].get<double>());
    int y = static_cast<int>(rect["y"].get<double>());
    auto clicked = run_command("xdotool windowactivate --sync " + window_id + " mousemove --window " + window_id + " --sync "
        + std::to_string(x) + " " + std::to_string(y) + " click 1 2>&1");
    if (clicked.status != 0)
        return make_error("xdotool falhou: " + clicked.out);
    return {};
}

VoidResult choose_monitor(ProgramDriver& program, const std::string& selector, const std::string& name)
{
    const std::string select = "document.querySelector(" + json(selector).dump() + ")";
    // Assigning a value that has no option would leave the select without a choice, so the option
    // must exist first. Assignment by script also fires no event, hence the explicit change event
    // afterwards.
    TRY_VOID(program.wait_until("main",
        "const s = " + select + ";\n"
        "return s !== null && [...s.options].some((o) => o.value === " + json(name).dump() + ");"));
    (void)TRY(program.eval("main",
        "const s = " + select + ";\n"
        "s.value = " + json(name).dump() + ";\n"
        "s.dispatchEvent(new Event('change', { bubbles: true }));\n"
        "return true;"));
    return program.wait_until("main", "return window.__orvalenTest.state().selectedMonitor === " + json(name).dump() + ";");
}

}
