/*
 * Checks a component's required components one by one, testing each for null before
 * isInitialized() is called on it; an empty list passes, since the loop finds nothing to refuse.
 */
#include "core/components/dependentcomponents.h"

#include "core/components/corecomponent.h"
#include "core/utils/dcheckmessage.h"

bool dependentComponentsReady(std::initializer_list<const CoreComponent*> components)
{
    for (const CoreComponent* component : components) {
        if (!component) {
            DCHECK(false) << "an instance of a dependent core component has not been created";
            return false;
        }
        if (!component->isInitialized()) {
            DCHECK(false) << "an instance of a dependent core component has not been initialized";
            return false;
        }
    }
    return true;
}
