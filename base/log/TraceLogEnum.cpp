/*
 * Defines the constructor and the destructor, both with default behaviour.
 */
#include "log/TraceLogEnum.h"

TraceLogEnum::TraceLogEnum() = default;

TraceLogEnum::~TraceLogEnum() = default;
