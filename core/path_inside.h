// Whether a path leads inside a folder, the path followed part by part as
// the system follows it: symbolic links read, ".." taken from the folder
// actually reached, relative paths from the working directory.
#pragma once

// Whether `path` names `root` itself or something inside it once "." and
// "..", symbolic links and the working directory are followed as the system
// would follow them (an empty root is the working directory; parts that do
// not exist yet are taken as written). False for a loop of links.
bool PathInside(const char *root, const char *path);
