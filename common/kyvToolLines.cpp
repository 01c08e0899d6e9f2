/*
 * Joins the pieces of a tool's output back into lines, holding a line open across full-length
 * pieces that lack a newline.
 */
#include "common/kyvToolLines.h"

#include <utility>

std::vector<std::string> kyvToolOutputLines(const std::vector<std::string>& pieces)
{
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (const std::string& piece : pieces)
    {
        line += piece;
        open = true;
        // A piece of 2047 characters without a newline, followed by "abc\n", gives one line of
        // 2050 characters.
        if (piece.size() == kyvToolPieceLength && piece.back() != '\n')
        {
            continue;
        }
        if (!line.empty() && line.back() == '\n')
        {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        line.clear();
        open = false;
    }
    if (open)
    {
        lines.push_back(std::move(line));
    }
    return lines;
}
