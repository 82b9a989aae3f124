#pragma once
// The paths of a run's command line: backslashes as slashes, the folders derived from infiles and
// outfile, and infiles that name a folder.
#include <string>
#include <vector>

namespace morva {

// `path` with every backslash made a slash.
std::string with_slashes(std::string path);

// The outfile with a slash appended unless it ends in one; empty for an empty outfile.
std::string output_directory(const std::string& outfile);

// The distinct folders of the infiles, each up to its last slash, in the order first seen.
std::vector<std::string> input_directories(const std::vector<std::string>& infiles);

// Whether an infile names a folder: it ends in a slash, or its last part, without wildcards,
// names one.
bool names_folder(const std::string& infile);

// The line that refuses infile `raw` (as given) for naming a folder, where the run would `act`
// on the packets ("convert", "look at").
std::string folder_infile_line(const std::string& raw, const char* act = "convert");

}  // namespace morva
