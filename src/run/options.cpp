/*
 * Holds the options and puts a path into a copy of the command's words.
 */
#include "run/options.h"

RunOptions Options;

bool CommandNamesFile()
{
    for (const std::string& word : Options.Words)
        if (word.find("%s") != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> CommandFor(const std::string& path)
{
    std::vector<std::string> words = Options.Words;
    for (std::string& word : words) {
        // The search resumes past the inserted path, so a "%s" inside it stays.
        for (std::size_t at = word.find("%s"); at != std::string::npos; at = word.find("%s", at + path.size()))
            word.replace(at, 2, path);
    }
    return words;
}
