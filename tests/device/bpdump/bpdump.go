// bpdump prints the modules of Android.bp files as JSON, read with Blueprint's own parser:
//
//	bpdump FILE...
//
// One object per file: {"file": FILE, "modules": [{"type": TYPE, "properties": {...}}]}.
// Variables are evaluated; a file that does not parse fails the whole run.
package main

import (
	"encoding/json"
	"fmt"
	"os"

	"github.com/google/blueprint/parser"
)

type module struct {
	Type       string                 `json:"type"`
	Properties map[string]interface{} `json:"properties"`
}

type file struct {
	File    string   `json:"file"`
	Modules []module `json:"modules"`
}

func value(expression parser.Expression) interface{} {
	switch v := expression.Eval().(type) {
	case *parser.String:
		return v.Value
	case *parser.Bool:
		return v.Value
	case *parser.Int64:
		return v.Value
	case *parser.List:
		values := []interface{}{}
		for _, item := range v.Values {
			values = append(values, value(item))
		}
		return values
	case *parser.Map:
		return properties(v)
	default:
		return fmt.Sprintf("%v", v)
	}
}

func properties(m *parser.Map) map[string]interface{} {
	result := map[string]interface{}{}
	for _, property := range m.Properties {
		result[property.Name] = value(property.Value)
	}
	return result
}

func read(path string) (file, error) {
	dumped := file{File: path, Modules: []module{}}
	in, err := os.Open(path)
	if err != nil {
		return dumped, err
	}
	defer in.Close()
	parsed, errs := parser.ParseAndEval(path, in, parser.NewScope(nil))
	if len(errs) > 0 {
		return dumped, errs[0]
	}
	for _, definition := range parsed.Defs {
		if m, ok := definition.(*parser.Module); ok {
			dumped.Modules = append(dumped.Modules, module{m.Type, properties(&m.Map)})
		}
	}
	return dumped, nil
}

func main() {
	files := []file{}
	for _, path := range os.Args[1:] {
		dumped, err := read(path)
		if err != nil {
			fmt.Fprintf(os.Stderr, "bpdump: %v\n", err)
			os.Exit(1)
		}
		files = append(files, dumped)
	}
	out := json.NewEncoder(os.Stdout)
	out.SetIndent("", "  ")
	if err := out.Encode(files); err != nil {
		fmt.Fprintf(os.Stderr, "bpdump: %v\n", err)
		os.Exit(1)
	}
}
