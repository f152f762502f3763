// The tests' independent glue reader's directory search
// (tests/reference/glue_reference.h), compiled once in the fuzz targets'
// support library: built there without coverage instrumentation, it adds
// no coverage of its own and runs at full speed beside the reader under
// test.
#pragma once

#include "tests/reference/glue_reference.h"

#include <optional>
#include <vector>

// glue_reference::ReadDirectory(file).
std::optional<std::vector<glue_reference::Record>> ReferenceDirectory(const glue_reference::Bytes& file);
