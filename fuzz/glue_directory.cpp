#include "fuzz/glue_directory.h"

std::optional<std::vector<glue_reference::Record>> ReferenceDirectory(const glue_reference::Bytes& file)
{
    return glue_reference::ReadDirectory(file);
}
