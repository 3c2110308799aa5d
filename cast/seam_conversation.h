#pragma once
// The conversation controller and its talk node's speaker table, for the
// callers that reach them through this header.

#include "cast/conversation_controller.h"
