#pragma once

#include <initializer_list>

class CoreComponent;

// Whether every component a component was built with exists and is
// initialised, checked in the order given; the first that fails is reported
// as a soft assertion.
bool dependentComponentsReady(std::initializer_list<const CoreComponent*> components);
