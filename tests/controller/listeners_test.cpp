// The models' listener list: who is told when a listener removes itself or
// another, or adds one, while being told.

#include "controller/Listeners.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
struct Listener
{
    std::string name;
    std::string* heard;
    std::function<void()> whenTold;

    void told()
    {
        *heard += name;
        if (whenTold)
            whenTold();
    }
};

void tellAll (const Listeners<Listener>& list)
{
    list.call ([] (Listener& l) { l.told(); });
}
}

TEST (Listeners, EachIsHeldOnceInTheOrderAdded)
{
    std::string heard;
    Listener a { "a", &heard, {} }, b { "b", &heard, {} };
    Listeners<Listener> list;
    list.add (&a);
    list.add (&b);
    list.add (&a);
    list.add (nullptr);
    tellAll (list);
    EXPECT_EQ (heard, "ab");

    list.remove (&a);
    tellAll (list);
    EXPECT_EQ (heard, "abb");
}

TEST (Listeners, OneRemovedWhileTellingIsNotToldAnyMore)
{
    std::string heard;
    Listeners<Listener> list;
    Listener a { "a", &heard, {} }, b { "b", &heard, {} }, c { "c", &heard, {} };
    // a removes itself and c, which comes after it: c is not told, even in
    // this call; b still is.
    a.whenTold = [&]
    {
        list.remove (&a);
        list.remove (&c);
    };
    list.add (&a);
    list.add (&b);
    list.add (&c);
    tellAll (list);
    EXPECT_EQ (heard, "ab");
    tellAll (list);
    EXPECT_EQ (heard, "abb");
}

TEST (Listeners, OneAddedWhileTellingHearsFromTheNextCallOn)
{
    std::string heard;
    Listeners<Listener> list;
    Listener b { "b", &heard, {} };
    Listener a { "a", &heard, [&] { list.add (&b); } };
    list.add (&a);
    tellAll (list);
    EXPECT_EQ (heard, "a");
    tellAll (list);
    EXPECT_EQ (heard, "aab");
}
