// The host system calls behind hostwin, routed through one table so that
// tests can make a chosen call fail or come up short (fault injection).
// Every member starts as the real call; ResetHostSyscalls puts them back.
// hostwin calls the host only through this table: no file of hostwin/
// calls one of these functions by its own name.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

struct HostSyscalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* info);
    int (*ftruncate)(int fd, off_t length);
    int (*unlink)(const char* path);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rename)(const char* from, const char* to);
    char* (*getcwd)(char* buffer, size_t size);
    int (*dup)(int fd);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
};

extern HostSyscalls HostSys;

void ResetHostSyscalls();
