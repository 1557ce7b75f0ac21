// Renames a template project: replaces the build word "WOXPlayerBuild" and the
// placeholder word "Company" inside every file, in file names, and in the
// names of folders that are exactly the build word, through the working
// folder and every folder below it.
#pragma once

#include <dirent.h>

extern char str_base[1024];
extern char str_rename[1024];
extern char str_base2[1024];
extern char str_rename2[1024];
extern char temp_str_renamefile[1024];

// The listing of one folder: its files, then its folders ("." and ".."
// included), in listing order. Symbolic links are neither files nor folders
// here: the walk never follows one.
struct folder {
    enum { MAX_ENTRIES = 1024, MAX_NAME = 128 };
    char files[MAX_ENTRIES][MAX_NAME];
    int nfiles = 0;
    char folders[MAX_ENTRIES][MAX_NAME];
    int nfolders = 0;
    // Set when the listing had to leave entries out (too many, name too long).
    bool overflow = false;

    void Directory_SearchFiles();
    void Directory_SearchDir(const char *pattern);
    void recurs(int depth);
};

// Returns 1 when the tree was converted, 0 when it was refused unchanged:
// deeper than the walk goes, or holding a folder the listing cannot hold
// (more than 1024 files or folders, a name of 128 characters or more).
int function_renameapkproject(const char *newName, const char *newCompany);

// 1 when text begins with word.
int __match(const char *word, const char *text);
// Non-zero when word occurs in text; an empty word matches any non-empty text.
int fullmatch(const char *word, const char *text);
// Rewrites one file with both words replaced, renaming it when its name holds
// one of them.
void convert(const char *path);
// The name with both words replaced, into temp_str_renamefile.
void renamefile(const char *name);
// Copies a whole file byte for byte; 1 on success.
int CopyFilePath(const char *destination, const char *source);
// 1 for a folder, 0 for anything else, -1 when it cannot be examined; a
// symbolic link is never a folder.
int isDir(const dirent *entry);
