#pragma once
// The editor command protocol: records, kinds, readers and writer.
#include "editor-protocol/command.h"
#include "editor-protocol/io.h"
#include "editor-protocol/kinds.h"
