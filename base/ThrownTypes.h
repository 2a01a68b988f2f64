// Every type that code of this system throws, in one place, so that the boundary
// where a host calls in can name each of them. Adding a thrown type means adding it
// here and to DescribeCurrentException.
//
//   CArchiveException   damaged or short archive data; its cause is kept
//   CFileException      a file that cannot be opened, read or written
//   COleException       an unknown code page in a text conversion
//   std::runtime_error  damaged payload, container or record ("File corrupted!")
//   std::bad_alloc      memory that could not be had
//   std::exception      anything else from the standard library
//   CString, const char*  a message meant for the user ("Schematic Load: ...")
//   int                 a reader's error code (the plug-in header's bad magic)
#pragma once
#include <new>
#include <stdexcept>

#include "base/TextHelpers.h"  // COleException
#include "platform/CString.h"
#include "platform/archive.h"
