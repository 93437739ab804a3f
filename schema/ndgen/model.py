"""In-memory model of the ND schema, as the parser builds it and the emitters read it.

Field names are a contract with the emitters: add fields, never rename them.
Every object keeps the file and line it was read from, for error messages.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Dict, List, Optional, Union

# Unset discriminator of a union unless the type says `discr N`.
DISCR_UNSET = -0x80000000

# Kinds of schema types.
STRUCT = "struct"
UNION = "union"
SEQUENCE = "sequence"
DICTIONARY = "dictionary"
KINDS = (STRUCT, UNION, SEQUENCE, DICTIONARY)
CONTAINER_KINDS = (SEQUENCE, DICTIONARY)

# Descriptor class of each kind (the name a kind mismatch reports).
KIND_DESCRIPTOR = {
    STRUCT: "xrttistruct",
    UNION: "xrttiunion",
    SEQUENCE: "xrttisequence",
    DICTIONARY: "xrttidictionary",
}


@dataclass(eq=False)
class Builtin:
    """A type the object model provides: a scalar, a string, a named container or "object"."""

    name: str  # int bool real string intseq stringseq stringdict object
    kind: str  # "scalar", "string", "container" or "object"

    @property
    def registry_name(self) -> str:
        return self.name

    @property
    def is_schema_type(self) -> bool:
        return False


BUILTINS: Dict[str, Builtin] = {
    b.name: b
    for b in (
        Builtin("int", "scalar"),
        Builtin("bool", "scalar"),
        Builtin("real", "scalar"),
        Builtin("string", "string"),
        Builtin("intseq", "container"),
        Builtin("stringseq", "container"),
        Builtin("stringdict", "container"),
        Builtin("object", "object"),
    )
}


@dataclass(eq=False)
class Attribute:
    """A struct attribute or a union case, in schema order."""

    name: str
    type: Union["Type", Builtin, None]  # resolved by load(); None only while parsing
    type_ref: str  # the reference as written ("Value_J03", "nd_unit_k01::UnitDef_K01", "int")
    index: int  # position in the owner's own attribute (or case) table, from 0
    optional: bool = False
    set: bool = False  # the interface declares a setter right after the getter
    computed: bool = False  # derived from other members: no member, no setter
    label: Optional[int] = None  # union cases only
    owner: Optional["Type"] = None
    file: str = ""
    line: int = 0


@dataclass(eq=False)
class Type:
    kind: str  # one of KINDS
    name: str  # schema type name, e.g. "Value_K01"
    module: "Module"
    file: str = ""
    line: int = 0
    base_ref: Optional[str] = None  # as written; structs only
    base: Optional["Type"] = None  # resolved base struct
    base_object: bool = False  # shells only: the base is "object" itself
    attributes: List[Attribute] = field(default_factory=list)  # own attributes / union cases
    element_ref: Optional[str] = None  # sequences and dictionaries, as written
    element: Union["Type", Builtin, None] = None  # resolved element (sequence) or value (dictionary)
    # Options.
    counted: bool = True  # reference-counted flag of the descriptor; `uncounted` clears it
    shell: bool = False  # interface class only: no implementation class, no factory
    hand: bool = False  # the implementation class is written by hand
    extra: bool = False  # the generated class declares further hand-written members
    no_default: bool = False  # no default constructor
    no_memberwise: bool = False  # no member-wise constructor in schema order
    getters_only: bool = False  # unions: the interface declares no case setter
    discr_default: int = DISCR_UNSET  # unions: discriminator of the default constructor
    flag: int = 0  # sequences and dictionaries: descriptor flag byte
    id_module: Optional[str] = None  # XML type id module; None: the schema module
    id_class: Optional[str] = None  # XML type id class; None: <name>_i
    entry: Optional[str] = None  # dictionaries: type id class of the entry descriptor
    options: List[str] = field(default_factory=list)  # options as written, for the dump

    @property
    def registry_name(self) -> str:
        return self.module.name + "::" + self.name

    @property
    def is_schema_type(self) -> bool:
        return True

    @property
    def class_name(self) -> str:
        """Interface class (struct, union) or the concrete container class."""
        return self.module.prefix + "_" + self.name

    @property
    def impl_name(self) -> Optional[str]:
        """Implementation class; None for containers and shells."""
        if self.kind in CONTAINER_KINDS or self.shell:
            return None
        return self.class_name + "_i"

    @property
    def type_id_module(self) -> str:
        return self.id_module or self.module.binding or self.module.name

    @property
    def bound(self) -> bool:
        """Whether the type has an XML binding: every type of a bound module but shells."""
        return self.module.binding is not None and not self.shell

    @property
    def type_id_class(self) -> str:
        return self.id_class or self.name + "_i"

    @property
    def bases(self) -> List["Type"]:
        """Base chain from the most distant base to the nearest (empty without a base)."""
        chain: List[Type] = []
        b = self.base
        while b is not None:
            chain.append(b)
            b = b.base
        chain.reverse()
        return chain

    @property
    def all_attributes(self) -> List[Attribute]:
        """Attributes of the bases (oldest first) and then the type's own."""
        out: List[Attribute] = []
        for t in self.bases + [self]:
            out.extend(t.attributes)
        return out

    @property
    def descriptor_class(self) -> str:
        return KIND_DESCRIPTOR[self.kind]


@dataclass(eq=False)
class Module:
    name: str
    file: str = ""
    line: int = 0
    prefix: str = "ND"  # class-name prefix (`prefix INFO`)
    # XML binding: the type-id module of its types and the name of its
    # registration (the module's own name without a `binding` statement);
    # None for `binding none` (the module's types are not bound).
    binding: Optional[str] = None
    binding_line: int = 0  # 0: no binding statement was read
    types: List[Type] = field(default_factory=list)  # definition order
    # Getter calls of the module's load row, in order: each type where it is
    # defined, plus `force` lines (a type named before its definition, or again).
    forcing: List[Type] = field(default_factory=list)
    uses: List["Module"] = field(default_factory=list)  # other modules this one names, in load order

    def type(self, name: str) -> Optional[Type]:
        for t in self.types:
            if t.name == name:
                return t
        return None


@dataclass(eq=False)
class Schema:
    modules: List[Module] = field(default_factory=list)  # in forcing order
    forcing_order: List[str] = field(default_factory=list)  # module names
    registration_order: List[str] = field(default_factory=list)  # module names
    source_dir: str = ""
    families: list = field(default_factory=list)  # editable wrapper rows (families.Family), in file order

    def module(self, name: str) -> Optional[Module]:
        for m in self.modules:
            if m.name == name:
                return m
        return None

    @property
    def types(self) -> List[Type]:
        """Every type, modules in forcing order, each module in definition order."""
        return [t for m in self.modules for t in m.types]

    def lookup(self, registry_name: str) -> Optional[Type]:
        mod, _, name = registry_name.partition("::")
        m = self.module(mod)
        return m.type(name) if m else None

    def dependants(self, module: Module) -> List[Module]:
        """Modules that name `module`, directly or through others."""
        out: List[Module] = []
        changed = True
        reach = {module.name}
        while changed:
            changed = False
            for m in self.modules:
                if m.name not in reach and any(u.name in reach for u in m.uses):
                    reach.add(m.name)
                    changed = True
        out = [m for m in self.modules if m.name in reach and m is not module]
        return out
