#!/usr/bin/python3
"""Writes the server-side companions of one gRPC file from its compiled
descriptor set (protoc --descriptor_set_out), so that nothing here is
written by hand per method:

- <Service>Server: the name of the server interface (the plug-in's Service);
- Unimplemented<Service>Server: a base that answers every RPC with
  UNIMPLEMENTED and "method <M> not implemented";
- <Service>_ServiceDesc: the service's name, its methods in file order and
  the file it comes from.

Usage: gen_unimplemented.py <descriptor set> <include of the .grpc.pb.h> <output .h>
Standard library only: the descriptor set is read with a small wire decoder.
"""
import sys


def varint(buf, i):
    shift = value = 0
    while True:
        b = buf[i]
        i += 1
        value |= (b & 0x7F) << shift
        if b < 0x80:
            return value, i
        shift += 7


def fields(buf):
    """(number, value) of every field; length-delimited values as bytes."""
    i = 0
    while i < len(buf):
        key, i = varint(buf, i)
        num, wt = key >> 3, key & 7
        if wt == 0:
            v, i = varint(buf, i)
        elif wt == 1:
            v, i = buf[i:i + 8], i + 8
        elif wt == 2:
            n, i = varint(buf, i)
            v, i = buf[i:i + n], i + n
        elif wt == 5:
            v, i = buf[i:i + 4], i + 4
        else:
            raise SystemExit("unsupported wire type %d" % wt)
        yield num, v


def cxx_type(full):
    # ".rpc.AccountHelloRequest" -> "::rpc::AccountHelloRequest"
    return "::" + full.lstrip(".").replace(".", "::")


def main():
    desc_path, grpc_include, out_path = sys.argv[1:4]
    with open(desc_path, "rb") as f:
        files = [v for n, v in fields(f.read()) if n == 1]
    if len(files) != 1:
        raise SystemExit("expected one file in the descriptor set")
    name = package = ""
    services = []
    for n, v in fields(files[0]):
        if n == 1:
            name = v.decode()
        elif n == 2:
            package = v.decode()
        elif n == 6:
            sname, methods = "", []
            for sn, sv in fields(v):
                if sn == 1:
                    sname = sv.decode()
                elif sn == 2:
                    m = {1: "", 2: "", 3: "", 5: 0, 6: 0}
                    for mn, mv in fields(sv):
                        if mn in m:
                            m[mn] = mv.decode() if isinstance(mv, bytes) else mv
                    if m[5] or m[6]:
                        raise SystemExit("%s.%s: only unary methods are supported" % (sname, m[1]))
                    methods.append((m[1], m[2], m[3]))
            services.append((sname, methods))

    out = ["// Generated from \"%s\" by gen_unimplemented.py; do not edit." % name,
           "#pragma once",
           "#include <string_view>",
           "",
           "#include \"%s\"" % grpc_include,
           "#include \"modules/frame/rpc/service_desc.h\"",
           ""]
    ns = package.split(".") if package else []
    for part in ns:
        out.append("namespace %s {" % part)
    for sname, methods in services:
        out += ["",
                "using %sServer = %s::Service;" % (sname, sname),
                "",
                "class Unimplemented%sServer : public %s::Service {" % (sname, sname),
                " public:"]
        for mname, req, rep in methods:
            out += ["  ::grpc::Status %s(::grpc::ServerContext*, const %s*, %s*) override {" % (mname, cxx_type(req), cxx_type(rep)),
                    "    return ::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, \"method %s not implemented\");" % mname,
                    "  }"]
        out += ["};",
                "",
                "inline constexpr std::string_view %s_Methods[] = {" % sname]
        out += ["    \"%s\"," % m[0] for m in methods]
        out += ["};",
                "inline constexpr ::kvz::rpcrt::ServiceDesc %s_ServiceDesc{\"%s\", %s_Methods, \"%s\"};"
                % (sname, ".".join(ns + [sname]), sname, name)]
    out.append("")
    for part in reversed(ns):
        out.append("}  // namespace %s" % part)
    text = "\n".join(out) + "\n"
    with open(out_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
