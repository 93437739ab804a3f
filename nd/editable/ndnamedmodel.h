/*
** A model handle paired with a text, as the model editor keeps its lists of
** models: the text travels with the model when a newer model is converted
** down to a J03 one, and names a J03 entry's full model name under an
** instance name. A plain value: copying takes a reference of its own on the
** model and shares the text's buffer; a default value holds no model and the
** null string. Each model version has the operations its callers use.
*/
#pragma once

#include <type_traits>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"

template <class T> class named_model_xrchandle {
    static constexpr bool j03 = std::is_same_v<T, ND_Model_J03>;

public:
    named_model_xrchandle() {}
    named_model_xrchandle(const xrchandle<T> &model, xstring name) requires j03 : model(model), name(name) {}
    /* A null pointer gives a null model. */
    named_model_xrchandle(T *model, xstring name) requires j03 : model(model), name(name) {}
    named_model_xrchandle(const named_model_xrchandle &other) = default;
    /* The model, then the text. */
    named_model_xrchandle &operator=(const named_model_xrchandle &other) = default;
    /* The model alone; the text stays. */
    named_model_xrchandle &operator=(const xrchandle<T> &other) requires(!std::is_same_v<T, ND_Model_L01>)
    {
        model = other;
        return *this;
    }
    /* The text destroyed first, then the model's reference dropped. */
    ~named_model_xrchandle() = default;

    /* A J03 entry for the given model (one built from this one) keeping this text. */
    named_model_xrchandle<ND_Model_J03> withModel(ND_Model_J03 *converted) const requires(!j03)
    {
        return named_model_xrchandle<ND_Model_J03>(converted, name);
    }

    /* The model's library name, or its name when the library name is empty.
    ** Without a model or descriptor: the null string. */
    xstring libraryOrModelName() const requires j03
    {
        xrchandle<ND_ModelDescriptor_J03> descriptor = descriptorOf();
        if (descriptor.isNull())
            return xstring();
        xstring library = descriptor->getLibraryName();
        return library.IsEmpty() ? descriptor->getName() : library;
    }

    /* The instance name (the model's name for a null one), then "<library>"
    ** when both the library-or-model name and the instance name are not
    ** empty, then "." and the suffix (the text, or the model's Type when the
    ** text is null); an empty suffix leaves the bare base. Without a model or
    ** descriptor: the null string. */
    xstring fullName(xstring instanceName) const requires j03
    {
        xrchandle<ND_ModelDescriptor_J03> descriptor = descriptorOf();
        if (descriptor.isNull())
            return xstring();
        xstring base = instanceName.IsNull() ? descriptor->getName() : instanceName;
        xstring suffix = name.IsNull() ? descriptor->getType() : name;
        if (suffix.IsEmpty())
            return base;
        xstring result = base;
        xstring library = libraryOrModelName();
        if (!library.IsEmpty() && !instanceName.IsEmpty()) {
            result += "<";
            result += library;
            result += ">";
        }
        result += ".";
        result += suffix;
        return result;
    }

    xrchandle<T> model;
    xstring name;

private:
    xrchandle<ND_ModelDescriptor_J03> descriptorOf() const
    {
        return model.isNull() ? xrchandle<ND_ModelDescriptor_J03>() : model->getDescriptor();
    }
};

extern template class xtcsequence<named_model_xrchandle<ND_Model_J03>>;
extern template class xtcsequence<named_model_xrchandle<ND_Model_L01>>;
extern template class xtcsequence<named_model_xrchandle<ND_Model_L03>>;
