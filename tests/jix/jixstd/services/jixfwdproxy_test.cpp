/*
 * Tests forwarding proxies, the slot for the last exception and the helpers for lists of names.
 * xfwdresolve goes from an object to its proxy and on to the proxy's target, and raises when there
 * is no proxy; xfwdproxyof asks a factory kept as a property of the object's type, and answers
 * null when there is none. The exception slot owns one reference to what it holds, and the tests
 * follow the count as exceptions are stored, read, taken and cleared.
 */
#include "jix/jixstd/services/jixfwdproxy.h"

#include <string>

#include "tests/jix/jixstd/services/jixtest_fixture.h"

namespace {

class Periphery : public jixtest::JixCore {
protected:
    void TearDown() override
    {
        // The slot is emptied first because an exception left in it by a failed test would still
        // be alive when the core's clean-up counts what is left.
        jixClearLastException();
        jixtest::JixCore::TearDown();
    }
};

/* A counted library exception that counts its living instances. */
class CountingX : public jixXException {
public:
    static int &alive()
    {
        static int n = 0;
        return n;
    }
    CountingX() { alive()++; }
    ~CountingX() override { alive()--; }
};

TEST_F(Periphery, LastExceptionSlotKeepsOneReference)
{
    CountingX *first = new CountingX();
    CountingX *second = new CountingX();
    EXPECT_FALSE(jixHasLastException());
    EXPECT_EQ(jixGetLastException(), nullptr);
    jixSetLastException(first);
    // Storing attaches: the new exception goes to a count of 1, and that reference belongs to the
    // slot.
    EXPECT_EQ(xrcgetcount(first), 1);
    /* Storing another releases the first. */
    jixSetLastException(second);
    EXPECT_EQ(CountingX::alive(), 1);
    // Reading adds a reference for the caller, so the count is 2 until got is released;
    // jixTakeLastException below hands over the slot's own reference instead.
    xthrowable *got = jixGetLastException();
    EXPECT_EQ(got, static_cast<xthrowable *>(second));
    EXPECT_EQ(xrcgetcount(second), 2);
    xrcrelease(got);
    /* Taken: the slot is empty, the count unchanged; the taker's release
    ** deletes it. */
    xthrowable *taken = jixTakeLastException();
    EXPECT_FALSE(jixHasLastException());
    EXPECT_EQ(xrcgetcount(second), 1);
    EXPECT_EQ(CountingX::alive(), 1);
    xrcrelease(taken);
    EXPECT_EQ(CountingX::alive(), 0);
    /* Clearing drops the slot's reference. */
    jixSetLastException(new CountingX());
    jixClearLastException();
    EXPECT_EQ(CountingX::alive(), 0);
    EXPECT_FALSE(jixHasLastException());
}

class Target : public jixtest::Counted {};

class Proxy : public jixfwdproxyBase {
public:
    explicit Proxy(xobject *t) : target(t) {}
    xobject *getTarget() override { return target; }
    // A bare pointer without a reference: whoever makes the proxy has to keep the target alive for
    // as long as it is used.
    xobject *target;
};

/* An object that has a proxy of its own. */
class Proxied : public jixtest::Counted {
public:
    Proxied(xobject *t) : proxy(t) {}
    // Only kind 0 has a proxy. It is a member and not an object of its own on the heap, so it
    // lives exactly as long as the Proxied around it.
    xobject *xgetfwdproxy(int kind) override
    {
        xobject *p = &proxy;
        return kind == 0 ? p : nullptr;
    }
    Proxy proxy;
};

TEST_F(Periphery, ResolvingThroughTheObjectsProxy)
{
    // Declared before proxied, so it is released after it and the proxy's bare pointer does not
    // outlast its target.
    xrchandle<jixtest::Counted> target(new jixtest::Counted());
    xrchandle<Proxied> proxied(new Proxied(target.get()));
    EXPECT_EQ(xfwdresolve(static_cast<xobject *>(proxied.get())), target.get());
    EXPECT_EQ(xfwdresolve(xobjholder(proxied.get())).get(), target.get());
    xany resolved = xfwdresolve(xany(proxied.get()));
    EXPECT_EQ(resolved.toObject(), target.get());
    /* Values that are not objects pass unchanged. */
    xany five;
    five = 5;
    EXPECT_TRUE(xfwdresolve(five) == 5);
    EXPECT_TRUE(xfwdresolve(xany((xobject *)nullptr)).isNull());

    /* An object without a proxy raises. */
    std::string typeName;
    try {
        xfwdresolve(static_cast<xobject *>(target.get()));
    } catch (xthrowable *e) {
        if (jixXTypeMismatch *m = jixXTypeMismatch::tryNarrow(e))
            typeName = static_cast<const char *>(m->getTypeName());
        xrcrelease(e);
    }
    // The name was copied before the release, and it is compared outside the try block so that a
    // call that raises nothing fails here too.
    EXPECT_EQ(typeName, "jixfwdproxyBase");
}

TEST_F(Periphery, TheBaseProxyHasNoTarget)
{
    jixfwdproxyBase base;
    EXPECT_EQ(base.getTarget(), nullptr);
    // The call does not end the process: the fixture records the report and the test reads it
    // back. The whole text has to match, its closing number included.
    EXPECT_EQ(jixtest::abortSeenText(), "Not implemented|jix/jixstd/services/jixfwdproxy|39");
    EXPECT_EQ(base.xgettype(), xrttiobject::get_object());
}

/* A factory found through a test descriptor's property. */
class Factory : public jixfwdproxyObjectFactory {
public:
    void makeProxy(void *object, xobjholder &result) override
    {
        seen = object;
        result = made;
    }
    void *seen = nullptr;
    xobject *made = nullptr;
};

class Made : public virtual xobject {
public:
    static xrttiobject *rtti()
    {
        static xrttiobject *t = [] {
            auto *d = new xrttiobject();
            d->init("test::Made", true, 0, nullptr);
            return d;
        }();
        return t;
    }
    xrttiobject *xgettype() override { return rtti(); }
    void *xcast(xrtti *type) override { return type == rtti() ? this : nullptr; }
};

TEST_F(Periphery, ProxyFactoryThroughTheTypesProperty)
{
    xrchandle<jixtest::Counted> plain(new jixtest::Counted());
    // A type without the factory property gives a null holder, where xfwdresolve would raise.
    EXPECT_TRUE(xfwdproxyof(static_cast<xobject *>(plain.get())).get() == nullptr);

    /* Set once for the process: the descriptor keeps it. */
    static Factory factory;
    static bool attached = [] {
        Made::rtti()->setProperty("jixfwdproxyObjectFactory", &factory);
        return true;
    }();
    (void)attached;
    xrchandle<jixtest::Counted> proxy(new jixtest::Counted());
    xrchandle<Made> made(new Made());
    factory.made = proxy.get();
    xobjholder found = xfwdproxyof(xany(made.get()));
    // The factory is static and outlives this test, while proxy is released at its end, so the
    // bare pointer must not stay behind.
    factory.made = nullptr;
    EXPECT_EQ(found.get(), proxy.get());
    // Made has xobject as a virtual base, so its own address can differ from that of its xobject
    // part. The factory has to receive the address of the Made.
    EXPECT_EQ(factory.seen, static_cast<void *>(made.get()));
    xany five;
    five = 5;
    EXPECT_TRUE(xfwdproxyof(five).get() == nullptr);
}

TEST_F(Periphery, ListsOfNames)
{
    struct Append {
        const char *list, *item, *expected;
    } appends[] = {
        {"", "x", "x"}, {"x", "y", "x;y"}, {"x", "", "x"}, {nullptr, "x", "x"}, {"x", nullptr, "x"},
    };
    // A separator goes only between two parts: "x" and "y" give "x;y", a null list takes "x"
    // without one, and a null item leaves the list as it was.
    for (const Append &a : appends) {
        xstring list(a.list);
        xlistappend(list, xstring(a.item));
        EXPECT_EQ(std::string(xstrview(list)), a.expected) << (a.list ? a.list : "null") << "+" << a.item;
    }

    struct Contains {
        const char *list, *name;
        bool expected;
    } contains[] = {
        {nullptr, "anything", true}, {"", "a", false},      {"a;b", "b", true},
        {"a;b", "c", false},         {"a;b", "a;b", false}, {"ab", "a", false},
    };
    // A null list contains whatever name is asked for. Otherwise a name has to equal one whole
    // item: "ab" does not contain "a", and "a;b" is not itself an item of "a;b".
    for (const Contains &c : contains) {
        xlistholder holder{xstring(c.list)};
        EXPECT_EQ(xlistcontains(holder, c.name), c.expected) << (c.list ? c.list : "null") << " " << c.name;
        /* Asked again: answered from the kept set. */
        EXPECT_EQ(xlistcontains(holder, c.name), c.expected);
    }

    xrchandle<xbooldictionary> set = xlisttoset(xstring("p;q;p"));
    // Starting from 1 shows that lookup writes the value: the entries hold 0, so membership is
    // told by what lookup returns and not by the value. The repeated "p" is kept once, which makes
    // the count 2.
    unsigned char value = 1;
    EXPECT_TRUE(set->lookup("q", &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(set->count, 2u);
}

} // namespace
