/*
 * Gives task_serializer's destructor its out-of-line definition, which is defaulted here.
 */
#include "soul/loop/task_serializer.hpp"

task_serializer::~task_serializer() = default;
