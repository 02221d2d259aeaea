#pragma once

#include "core/FileDialogFilters.h"

namespace platform {

// The file dialogs' type descriptions in the desktop's own words, from its MIME
// database; a type the database does not know, or describes with nothing, keeps the
// built-in text.
core::FileTypeLabels MimeFileTypeLabels();

} // namespace platform
