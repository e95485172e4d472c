#include "serviceregistry.h"

ServiceRegistry& ServiceRegistry::instance()
{
    // Never destroyed: entries left at exit are not deleted.
    static ServiceRegistry* registry = new ServiceRegistry;
    return *registry;
}
