#pragma once

#include "browse/db_tree.h"
#include "controller/Controller.h"

#include <cstdint>
#include <string>

// Browse reports as the browse object makes them: a node tree whose events
// go to the controller's handler, as a found or lost advert would.
struct Browsing
{
    explicit Browsing (Controller& c)
    {
        db_tree_new (
            &networks,
            [] (void* context, const db_browse_event* event, db_change change)
            { static_cast<Controller*> (context)->handleDeviceFound (event, static_cast<int> (change)); },
            &c, &tree);
    }
    ~Browsing() { db_tree_delete (tree); }
    Browsing (const Browsing&) = delete;
    Browsing& operator= (const Browsing&) = delete;

    void add (const std::string& n, const char* hostName = "host")
    {
        db_tree_add_device (tree, DB_BROWSE_TYPE_CONMON_DEVICE, 0, n.c_str(), hostName, nullptr);
    }
    void remove (const std::string& n) { db_tree_remove_device (tree, DB_BROWSE_TYPE_CONMON_DEVICE, 0, n.c_str()); }

    uint32_t networks = 1;
    db_tree* tree = nullptr;
};
