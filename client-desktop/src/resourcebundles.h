#pragma once

// Registers the resource bundles compiled into the program (design data,
// fonts). They register themselves during static initialisation as well;
// a second registration has no effect.
void registerResourceBundles();
