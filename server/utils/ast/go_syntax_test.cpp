/*
 * Tests CheckSyntax through a helper that tokenises the text first. A file using most forms of the
 * grammar and the generated skeleton files must pass. Each broken source must fail with a message
 * that starts with the expected line, deep nesting must fail on the depth guard, and
 * IsGoIdentifier must sort good and bad names.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/ast/go_source.h"

namespace kvz::ast {
namespace {

// A tokeniser failure, such as an unterminated literal or unpaired brackets, is returned as is,
// without running the checker.
Status Check(const std::string& text) {
  auto f = GoFile::Parse(text);
  if (!f) return f.error();
  return CheckSyntax(*f);
}

// Source in most of the forms the language has, as the files the generator
// edits (and the files it renders) use them. A checker that refuses any of
// it would refuse to register code in a sound source tree.
const char* const kWellFormed = R"go(// Package demo exercises the grammar.
package demo

import "fmt"

import (
	"errors"
	. "math"
	str "strings"
	_ "embed"

	"server/global"
)

const Pi2 = Pi * 2

const (
	A = iota
	B
	C, D = 1, "d"
	E int = 5
)

var (
	x, y    int
	z       = []int{1, 2, 3}
	m       = map[string][]int{"a": {1}, "b": nil}
	ch      = make(chan<- int, 3)
	rch     <-chan struct{}
	fn      func(int, ...string) (bool, error)
	matrix  = [2][3]int{{1, 2, 3}, {4, 5, 6}}
	arr     = [...]string{2: "c", 0: "a"}
	ptr     *struct{ a int }
	iface   interface{}
	generic = Map[int, string]{}
)

type (
	Point struct {
		X, Y float64 `json:"x"`
		*fmt.Stringer
		global.Model
		Tags  []string `gorm:"type:text" json:"tags"`
		inner struct {
			a int
		}
		List[int]
	}
	Alias = Point
	Num   interface {
		~int | ~int64 | float64
	}
	Reader interface {
		Read(p []byte) (n int, err error)
		fmt.Stringer
	}
	Map[K comparable, V any] map[K]V
	List[T any]              []T
	Arr                      [4]byte
	Fn                       func(a, b int) int
)

type Pair[K comparable, V any] struct {
	Key K
	Val V
}

func (p *Pair[K, V]) String() string { return fmt.Sprint(p.Key, p.Val) }

func Sum[T Num](xs ...T) (total T) {
	for _, v := range xs {
		total += v
	}
	return
}

func (Point) Zero() {}

func external(int) int

func control(n int, items []string) (res int, err error) {
	defer func() {
		if r := recover(); r != nil {
			err = errors.New("panic")
		}
	}()
	if n < 0 {
		return 0, errors.New("negative")
	} else if n == 0 {
		return
	} else {
		n--
	}
	for i := 0; i < n; i++ {
		res += i
	}
	for n > 0 {
		n /= 2
	}
	for {
		break
	}
	for range items {
	}
	for i := range 10 {
		_ = i
	}
outer:
	for _, it := range items {
		switch {
		case it == "":
			continue outer
		case len(it) > 3, it[0] == 'x':
			fallthrough
		default:
			break outer
		}
	}
	switch v := any(n).(type) {
	case int, int64:
		_ = v
	case nil:
	case []string, map[string]int, func(), chan int, *Point:
	}
	switch x := n; x {
	case 1:
		goto done
	}
	select {
	case v, ok := <-rch:
		_, _ = v, ok
	case ch <- 1:
	default:
	}
	go func(a int) {}(1)
	var p = Point{X: 1, Y: 2}
	q := &Point{
		X: p.X,
		Tags: []string{
			"a",
			"b",
		},
	}
	if q.X > (Point{}).X {
		p.Y++
	}
	if _, ok := m["a"]; ok {
	}
	s := z[1:2]
	s = z[:]
	s = z[1:2:3]
	_ = s
	b := []byte("x")
	c := (*Point)(nil)
	d := str.Repeat("-", 3) + fmt.Sprintf("%d", -n) + string(rune(^n&0xff))
	e := func() int { return 1 }()
	f := Sum[int](1, 2, 3)
	g := Pair[string, int]{Key: "k"}
	h := map[Point]string{{1, 2}: "p"}
	var k struct{ a, b int }
	l := <-rch
	_, _, _, _, _, _, _, _, _, _ = b, c, d, e, f, g, h, k, l, arr
	x, y = y, x
	x <<= 2
	res &^= 1
	done:
	return res, nil
}

func Routers() {
	PrivateGroup := global.Router.Group("")
	{
		systemRouter := router.RouterGroupApp.System
		systemRouter.InitApiRouter(PrivateGroup)
	}
	db.AutoMigrate(
		system.SysApi{},
		example.ExaFile{},
	)
}
)go";

TEST(GoSyntaxTest, AcceptsTheGrammar) {
  auto st = Check(kWellFormed);
  // On failure this prints the checker's message, which names the line and token of the first
  // construct refused.
  EXPECT_TRUE(st.ok()) << st.error().text();
}

// The files a package creation writes and the registration files in the
// layout the generator edits them.
TEST(GoSyntaxTest, AcceptsTheSourceTreeSkeletons) {
  // These cover blank lines around declarations, an empty struct, an embedded field, and a
  // multi-line call ending in a trailing comma.
  const char* const files[] = {
      "package book\n\ntype ApiGroup struct {\n}\n",
      "package book\n\n\ntype ServiceGroup struct {\n}\n\n",
      "package book\n\ntype RouterGroup struct {\n\tBookRouter\n}\n",
      "package initialize\n\nimport (\n\t\"server/global\"\n)\n\nfunc RegisterTables() {\n\tdb := "
      "global.KVZ_DB\n\terr := db.AutoMigrate(\n\t\tsystem.SysApi{},\n\t)\n\tif err != nil {\n\t\tos.Exit(0)\n\t}\n}\n",
  };
  for (const char* f : files) {
    auto st = Check(f);
    EXPECT_TRUE(st.ok()) << f << "\n" << st.error().text();
  }
}

TEST(GoSyntaxTest, RefusesBrokenSource) {
  struct Case {
    const char* text;
    const char* line;  // the line the failure names
  };
  const Case cases[] = {
      {"package   \n\ntype ApiGroup struct {\n}\n", "line 3:"},         // package name of blanks
      {"package _\n", "line 1:"},
      {"package a\ntype My-Book struct{}\n", "line 2:"},                // a name with a dash
      {"package a\nfunc f() {\n\tx := 1 +\n}\n", "line 4:"},
      {"package a\nfunc f() {\n\ta.b := 1\n}\n", "line 3:"},
      {"package a\nfunc f() {\n\tx := T{\n\t\ta: 1\n\t}\n}\n", "line 4:"},  // missing comma before newline
      {"package a\nvar x\n", "line 2:"},
      {"package a\nx := 1\n", "line 2:"},
      {"package a\nfunc f() {\n\tif x {\n\t} else x()\n}\n", "line 4:"},
      {"package a\nimport \"fmt\"\nfunc f() {}\nimport \"os\"\n", "line 4:"},
      {"package a\ntype T struct {\n\ta int b int\n}\n", "line 3:"},
      {"package a\nfunc f() {\n\tswitch x {\n\tcase 1: f() case 2:\n\t}\n}\n", "line 4:"},
      {"package a\nfunc f() {\n\tfor i := 0; i < 3 {\n\t}\n}\n", "line 3:"},
      {"package a\nfunc f( {\n}\n", "line 2:"},
      {"func f() {}\n", "line 1:"},
  };
  // Each case must fail, and rfind(prefix, 0) == 0 checks that the message starts with that line
  // prefix.
  for (const auto& c : cases) {
    auto st = Check(c.text);
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_EQ(st.error().text().rfind(c.line, 0), 0u) << c.text << "\n" << st.error().text();
  }
}

TEST(GoSyntaxTest, DeepNestingIsRefusedNotFollowed) {
  // Each parenthesis passes through both Expr and Unary, which are both Depth-guarded. The 500
  // limit therefore trips after about 250 of them, long before the stack runs out.
  std::string text = "package a\nvar x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n";
  auto st = Check(text);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("nesting too deep"), std::string::npos);
}

TEST(GoSyntaxTest, IdentifierRule) {
  // Keywords are case-sensitive, so "Type" passes while "type" does not. Non-ASCII letters,
  // spaces, dots, dashes and a trailing newline are refused.
  for (const char* ok : {"Book", "_x", "a1", "my_book", "Type"}) EXPECT_TRUE(IsGoIdentifier(ok)) << ok;
  for (const char* bad : {"", "My-Book", "1a", "type", "func", "a b", "a.b", "名字", "a\n"})
    EXPECT_FALSE(IsGoIdentifier(bad)) << bad;
}

}  // namespace
}  // namespace kvz::ast
