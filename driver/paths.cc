/*
 * Works on the text of paths, and only names_folder asks the file system. output_directory and
 * names_folder look for '/' alone, so a path with backslashes has to go through with_slashes
 * first; folder_infile_line takes it as given.
 */
#include "driver/paths.h"

#include <sys/stat.h>

#include <algorithm>

#include "filearea/file_area.h"

namespace morva {

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string output_directory(const std::string& outfile) {
  if (outfile.empty() || outfile.back() == '/') return outfile;
  return outfile + '/';
}

std::vector<std::string> input_directories(const std::vector<std::string>& infiles) {
  std::vector<std::string> directories;
  for (const std::string& infile : infiles) {
    const std::string directory = directory_part(infile);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end())
      directories.push_back(directory);
  }
  return directories;
}

bool names_folder(const std::string& infile) {
  if (infile.empty()) return false;
  if (infile.back() == '/') return true;
  struct stat st;
  // A last part with wildcards is a pattern and is not looked up; a path that stat cannot find is
  // no folder.
  return !has_wildcard(infile.substr(directory_part(infile).size())) &&
         stat(infile.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folder_infile_line(const std::string& raw, const char* act) {
  std::string bare = raw;
  while (!bare.empty() && (bare.back() == '/' || bare.back() == '\\')) bare.pop_back();
  return "Input " + raw + " is a folder: give \"" + bare + "/*.pkt\" to " + act +
         " the packets in it";
}

}  // namespace morva
